/*
 * Tests the connection-string parser, the value lookup and the quoting helper, then the ADO
 * Connection and Query through a recording driver. A last test runs against a live PostgreSQL
 * server. It checks that a quoted password logs in as itself and that a wrong one never shows up
 * in the error text.
 */
#include <gtest/gtest.h>

#include "platform/ado/connection.h"
#include "platform/ado/connection_string.h"
#include "platform/odbc/testing/recording_driver.h"
#include "platform/odbc/testing/test_databases.h"

namespace pdremo::ado {
namespace {

using odbc::testing::RecordingDriver;
using odbc::testing::StatementLog;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each case gives the pairs the parser must return. Blank entries are dropped, and space around an
// unquoted key or value is trimmed. A value in double or single quotes keeps its semicolons,
// equals signs and spaces, and a doubled quote inside stands for one quote. A doubled '=' in a key
// is a literal '=', so "a==b=c" gives key "a=b" with value "c".
TEST(ConnectionStringTest, ParsesByOleDbRules) {
  struct Case {
    const char* text;
    Pairs pairs;
  } cases[] = {
      {"Provider=MSDASQL.1;Password=pw;Persist Security Info=True;User ID=sa;Data Source=zt",
       {{"Provider", "MSDASQL.1"},
        {"Password", "pw"},
        {"Persist Security Info", "True"},
        {"User ID", "sa"},
        {"Data Source", "zt"}}},
      {"  User ID =  sa  ; ;Data Source=国资;", {{"User ID", "sa"}, {"Data Source", "国资"}}},
      {"Password=\"a;b=c\"", {{"Password", "a;b=c"}}},
      {"Password=\"say \"\"hi\"\"\" ; x=1", {{"Password", "say \"hi\""}, {"x", "1"}}},
      {"Password='it''s'", {{"Password", "it's"}}},
      {"Password=' pad '", {{"Password", " pad "}}},
      {"Password={a};x={", {{"Password", "{a}"}, {"x", "{"}}},  // braces are plain
      {"Password=a\"b", {{"Password", "a\"b"}}},                // a quote inside is plain
      {"a==b=c", {{"a=b", "c"}}},
      {"Password=", {{"Password", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseConnectionString(c.text), c.pairs) << c.text;
  // These are refused: a key with no '=', an unclosed quote, and text after a closing quote.
  // "{a;b}" is refused too: braces are plain, so the ';' splits it and the "b}" left over has no
  // '='.
  for (const char* bad : {"Password", "Password=\"open", "Password=\"x\" y", "Password={a;b}"}) {
    EXPECT_THROW(ParseConnectionString(bad), Error) << bad;
  }
}

// Keys match without letter case. The first Provider wins, but for any other key the last
// occurrence wins. A key that is absent gives nullopt.
TEST(ConnectionStringTest, LastValueCountsButTheFirstProvider) {
  Pairs pairs = ParseConnectionString("Provider=MSDASQL;provider=X;user id=a;USER ID=b");
  EXPECT_EQ(ConnectionStringValue(pairs, "Provider"), "MSDASQL");
  EXPECT_EQ(ConnectionStringValue(pairs, "User ID"), "b");
  EXPECT_EQ(ConnectionStringValue(pairs, "Password"), std::nullopt);
}

// Every value, once quoted and placed before another pair, must parse back unchanged and must not
// split off an extra pair.
TEST(ConnectionStringTest, QuotedValuesReadBackAsThemselvesAndAddNoPair) {
  for (const char* value : {"plain", "国资", "in side", "a;Data Source=other", "x}y", " pad ",
                            "p=q", "say \"hi\"", "it's", "'", ""}) {
    std::string text = "Password=" + QuoteConnectionStringValue(value) + ";User ID=sa";
    EXPECT_EQ(ParseConnectionString(text), (Pairs{{"Password", value}, {"User ID", "sa"}})) << text;
  }
  // A value that needs no quoting comes back as it is; one holding ';' is wrapped in double
  // quotes.
  EXPECT_EQ(QuoteConnectionStringValue("plain"), "plain");
  EXPECT_EQ(QuoteConnectionStringValue("a;b"), "\"a;b\"");
}

TEST(AdoConnectionTest, OpensTheDataSourceAndRunsTheStatementLines) {
  StatementLog log;
  RecordingDriver driver(log, "ado");
  Connection connection(driver);
  connection.SetLoginPrompt(false);
  connection.SetConnectionString(
      "Provider=MSDASQL.1;Password=pw;Persist Security Info=True;User ID=sa;Data Source=zt;"
      "DSN=other;PWD=x");
  Query query;
  query.SetConnection(&connection);
  query.SQL.Add("create view v as");
  query.SQL.Add("select 1 as n");
  query.Close();
  // ExecSQL opens the closed connection itself, so exactly one connection is recorded.
  query.ExecSQL();  // opens the connection on the way
  EXPECT_TRUE(connection.Connected());
  ASSERT_EQ(log.connections().size(), 1u);
  const odbc::ConnectionAttributes& a = log.connections()[0].attributes;
  EXPECT_EQ(a.dsn, "zt");
  EXPECT_EQ(a.user, "sa");
  EXPECT_EQ(a.password, "pw");
  // The driver gets its DSN from Data Source, its user from User ID and its password from
  // Password; the DSN and PWD keys of the string are not passed on.
  EXPECT_TRUE(a.options.empty());  // DSN= and PWD= of the string are not passed on
  // The two SQL lines reach the driver as one text, each line ending in CR LF.
  EXPECT_EQ(log.Texts("ado"), (std::vector<std::string>{"create view v as\r\nselect 1 as n\r\n"}));
  EXPECT_THROW(connection.SetConnectionString("x=1"), Error);
  connection.Close();
  EXPECT_FALSE(connection.Connected());

  // With the Provider key or SetProvider naming another provider, Open throws. The lower-case
  // "msdasql" is accepted.
  connection.SetConnectionString("Provider=SQLOLEDB;Data Source=zt");
  EXPECT_THROW(connection.Open(), Error);
  connection.SetConnectionString("Data Source=zt");
  connection.SetProvider("Microsoft.Jet.OLEDB.4.0");
  EXPECT_THROW(connection.Open(), Error);
  connection.SetProvider("msdasql");
  EXPECT_NO_THROW(connection.Open());
}

TEST(AdoPostgresTest, QuotedPasswordConnectsAsItselfAndStaysOutOfErrors) {
  PDREMO_SKIP_WITHOUT_PG();
  odbc::testing::PostgresDatabase db;
  auto admin = odbc::testing::PostgresDatabase::ConnectAdmin();
  const std::string passwords[] = {"a;DSN=other", "x}y", " pad ", "p=q", "a;Data Source=x"};
  int n = 0;
  for (const std::string& password : passwords) {
    const std::string role = db.name() + "_a" + std::to_string(++n);
    std::string literal;
    // Single quotes are doubled so that the password can sit inside the SQL string literal of
    // CREATE ROLE.
    for (char c : password) literal += c == '\'' ? std::string("''") : std::string(1, c);
    admin->Execute("CREATE ROLE " + role + " LOGIN PASSWORD '" + literal + "'");
    // The second try appends "!", so it must be refused.
    for (const std::string& tried : {password, password + "!"}) {
      Connection connection(odbc::testing::RealDriver());
      connection.SetConnectionString(
          "Provider=MSDASQL.1;Password=" + QuoteConnectionStringValue(tried) +
          ";Persist Security Info=True;User ID=" + QuoteConnectionStringValue(role) +
          ";Data Source=" + QuoteConnectionStringValue(db.dsn()));
      if (tried == password) {
        EXPECT_NO_THROW(connection.Open()) << password;
        continue;
      }
      try {
        connection.Open();
        ADD_FAILURE() << "a wrong password connected: " << password;
      } catch (const odbc::DatabaseError& e) {
        // The wrong password must be rejected with a DatabaseError whose message does not contain
        // the real password.
        EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
      }
    }
    // Each role is dropped after its two tries, so the next password gets a fresh role.
    admin->Execute("DROP ROLE " + role);
  }
}

}  // namespace
}  // namespace pdremo::ado
