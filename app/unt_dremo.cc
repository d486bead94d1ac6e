/*
 * Builds the tool's main form and finds the folder of the running program. The constructor clears
 * the shared unit-level values, hands each visual component and the timer to the form through Own,
 * applies the stored layout, and then sets up the data components. BindEvents runs last, once
 * every component is configured. ProgramHostFolder cuts the module's file name after its last
 * slash, and ProgramFolder passes that host folder to the platform's path service.
 */
#include "app/unt_dremo.h"

#include "app/picture.h"
#include "migration/asset_view.h"

namespace pdremo {

std::string AppPath;
std::string MainDataSource;

Tfrm_dremo::Tfrm_dremo(vcl::Application& application, Platform& platform)
    : Form("frm_dremo"),
      Q_S_SERVER(*platform.session),
      Table2(*platform.session),
      Table1(*platform.session),
      Database1(*platform.session),
      ADOConnection1(*platform.ado_driver),
      Query1(*platform.session),
      application_(application),
      platform_(platform) {
  // Every new form empties these shared values, so they stay empty until the start-up fills them.
  AppPath.clear();
  MainDataSource.clear();
  // Only these fourteen components go through Own. The data components are built in the
  // initializer list from the platform's session and ADO driver, and BatchMove1 and ADOQuery1 are
  // default-constructed.
  for (vcl::Component* component : std::initializer_list<vcl::Component*>{
           &GroupBox1, &Memo1, &Panel1, &Button1, &BitBtn1, &Button2, &Button4, &Panel2, &Image13,
           &RzGroupBox1, &ProgressBar1, &Memo2, &Timer1, &AdvCircularProgress1}) {
    Own(*component);
  }
  // The stored layout.
  caption = "Vexmora国资管理系列系统升级";
  bounds = {131, 65, 525, 335};
  color = 0xF0F0F0;  // button face

  Panel2.align = vcl::Align::kLeft;
  Panel2.bounds.width = 133;
  Panel2.bevel_inner = vcl::Bevel::kRaised;
  Panel2.bevel_outer = vcl::Bevel::kLowered;
  Panel2.color = 0xD8E7FE;
  Image13.bounds = {4, 29, 125, 122};
  Image13.transparent = true;
  Image13.picture = DremoPicture();
  AdvCircularProgress1.bounds = {68, 201, 60, 60};
  AdvCircularProgress1.visible = false;
  AdvCircularProgress1.step_interval_ms = 100;

  // The group box takes the space that Panel2 leaves. Inside it, the progress bar keeps a 17-high
  // strip at the bottom and Memo2 fills the rest.
  RzGroupBox1.align = vcl::Align::kClient;
  RzGroupBox1.color = 0xFFFFFF;
  RzGroupBox1.border_width = 10;
  ProgressBar1.align = vcl::Align::kBottom;
  ProgressBar1.bounds.height = 17;
  ProgressBar1.min = 0;
  // A range of 0 to 10 starting at 0 lets the bar show ten steps.
  ProgressBar1.max = 10;
  ProgressBar1.position = 0;
  ProgressBar1.color = 0x21CDD6;
  ProgressBar1.bar_color = 0xFF0000;
  Memo2.align = vcl::Align::kClient;
  Memo2.color = 0xFFFFFF;

  Panel1.align = vcl::Align::kBottom;
  Panel1.bounds.height = 36;
  Panel1.color = 0xB5DEFF;
  Panel1.visible = false;
  Button1.caption = "数据更新(止0402)";
  BitBtn1.caption = "载  入";
  Button2.caption = "文件更新";
  Button4.caption = "数据更新";
  // All four buttons stay hidden, yet BindEvents still gives each of them a click handler.
  for (vcl::Button* button : {&Button1, &BitBtn1, &Button2, &Button4}) button->visible = false;

  GroupBox1.bounds = {312, 40, 688, 405};
  GroupBox1.caption = "主要更新内容";
  GroupBox1.visible = false;
  Memo1.bounds = {2, 15, 684, 388};
  Memo1.Lines.Add(
      "============================历史数据更新==========2009-03-16(table2为数据库。table1为软件"
      "目录)");

  // The data components; every connection starts closed.
  Database1.SetDatabaseName("zcgl");
  Database1.SetLoginPrompt(false);
  ADOConnection1.SetProvider("MSDASQL.1");
  ADOConnection1.SetLoginPrompt(false);
  Q_S_SERVER.SetDatabaseName("zcgl");
  Table1.SetDatabaseName("zcgl");
  // The table name is set before SetUpTableCopy, which makes Table1 the copy's destination.
  Table1.SetTableName("zb_classifytree");
  SetUpTableCopy();
  ADOQuery1.SetConnection(&ADOConnection1);
  // Each line of the asset view statement is added separately, in order.
  for (const std::string& line : AssetViewStatement()) ADOQuery1.SQL.Add(line);
  Query1.SQL.Add("select * from alldatabase");

  // Timer1Timer never fires until something enables the timer, and then it fires every 500 ms.
  Timer1.SetEnabled(false);
  Timer1.SetInterval(500);

  BindEvents();
}

void Tfrm_dremo::BindEvents() {
  OnShow = [this](vcl::Component* sender) { FormShow(sender); };
  Timer1.OnTimer = [this](vcl::Component* sender) { Timer1Timer(sender); };
  Button2.OnClick = [this](vcl::Component* sender) { Button2Click(sender); };
  Button1.OnClick = [this](vcl::Component* sender) { Button1Click(sender); };
  BitBtn1.OnClick = [this](vcl::Component* sender) { BitBtn1Click(sender); };
  Button4.OnClick = [this](vcl::Component* sender) { Button4Click(sender); };
}

// The running program's file is a host path: its folder ends at the last slash, and a "\" or
// ":" in it is part of a name. The folder is named through the handle that holds it open, so
// that the relative names put after it cannot be cut at such a character.
std::string Tfrm_dremo::ProgramHostFolder() {
  const std::string program = platform_.files->ModuleFileName();
  // For example, "/opt/app/tool" gives "/opt/app/", with the trailing slash kept. A name with no
  // slash gives the empty text.
  const std::size_t end = program.rfind('/');
  return end == std::string::npos ? std::string() : program.substr(0, end + 1);
}

std::string Tfrm_dremo::ProgramFolder() { return platform_.paths->HostFolder(ProgramHostFolder()); }

}  // namespace pdremo
