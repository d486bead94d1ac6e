-- The column type Image of the served database; SQLite takes any type name as it is, so this
-- file is for PostgreSQL only.
CREATE DOMAIN image AS bytea;
