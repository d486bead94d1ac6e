-- Further tables of the served database that the later upgrades widen, fill or read, as they
-- stood before them: the field definitions, the ledgers and summaries that get columns, and the
-- record tables that are not asset or disposal tables. Some tables of the dated upgrades are
-- deliberately absent (thing, temp_pzh, the teaching tables).

CREATE TABLE sysdata (tableno varchar(10), fieldno varchar(10), fieldname varchar(50), fieldcaption varchar(100), Fieldtype varchar(5), islist int);
INSERT INTO sysdata (tableno, fieldno, fieldname, fieldcaption, Fieldtype, islist) VALUES ('001', '001', 'fixtureno', '资产编号', 'A', 1);
INSERT INTO sysdata (tableno, fieldno, fieldname, fieldcaption, Fieldtype, islist) VALUES ('001', '002', 'name', '资产名称', 'A', 1);
INSERT INTO sysdata (tableno, fieldno, fieldname, fieldcaption, Fieldtype, islist) VALUES ('002', '001', 'fitmentno', '资产编号', 'A', 1);

CREATE TABLE lsh (code varchar(20), name varchar(50), lsh float);
INSERT INTO lsh (code, name, lsh) VALUES ('SB', '设备流水号', 102);

CREATE TABLE classify18 (classifyno varchar(30), name varchar(120));
CREATE TABLE houseexpand (code varchar(30), name varchar(120), buildarea float);
CREATE TABLE 封面信息表 (dwname varchar(120), dwbm varchar(30), 单位负责人 varchar(50));
INSERT INTO 封面信息表 (dwname, dwbm, 单位负责人) VALUES ('城关镇中心小学', '001', '王五');

CREATE TABLE fqzj (djh varchar(20), code varchar(30), price float);
CREATE TABLE zjbase (code varchar(30), name varchar(120), zjl float);
CREATE TABLE zjtemp (code varchar(30), name varchar(120), ljzj float);
CREATE TABLE Budget_Detail (djh varchar(20), Budget_Name varchar(120), Budget_Price float);

CREATE TABLE bdk (code varchar(30), name varchar(120), bdrq varchar(30), bdyy varchar(120));
INSERT INTO bdk (code, name, bdrq, bdyy) VALUES ('SB0001', '台式计算机', '2009-06-01', '调拨');
CREATE TABLE wxzc (code varchar(30), name varchar(120), total float, optiondate varchar(30));
INSERT INTO wxzc (code, name, total, optiondate) VALUES ('WX0001', '财务软件', 12000, '2009-04-15');
