-- The served database before the upgrade: the account set's users, the asset class table and
-- the eight asset tables with the columns that the asset views read. Text columns are varchar,
-- amounts and quantities float, as the application keeps them.

CREATE TABLE users (
  username varchar(50),
  password varchar(50),
  office varchar(100),
  power varchar(250)
);
INSERT INTO users (username, password, office, power) VALUES ('admin', '', '办公室', 'ALL');
INSERT INTO users (username, password, office, power) VALUES ('张三', '123', '财务科', '');

CREATE TABLE classname (
  classifyno varchar(30),
  name varchar(120)
);
INSERT INTO classname (classifyno, name) VALUES ('1', '土地、房屋及构筑物');
INSERT INTO classname (classifyno, name) VALUES ('2', '通用设备');

CREATE TABLE apparatus (
  id int,
  classifyno varchar(30),
  fixtureno varchar(30),
  name varchar(120),
  specify varchar(120),
  num float,
  price float,
  dutyman varchar(50),
  optiondate varchar(30),
  office varchar(100),
  specs varchar(120),
  factory varchar(120),
  voucher varchar(50),
  invoice varchar(50),
  usedirection varchar(50),
  buydate varchar(30),
  username varchar(50),
  account varchar(100),
  field2 varchar(120),
  abstract varchar(250),
  accountdate varchar(30),
  state varchar(30),
  sign varchar(10),
  class11 varchar(10),
  units varchar(30),
  price_jz float,
  zb_classifyno varchar(30),
  qdr_guid varchar(50),
  dwbm varchar(30),
  picture image
);
INSERT INTO apparatus (id, classifyno, fixtureno, name, specify, num, price, dutyman, optiondate, office, username, account, field2, abstract, state, sign, class11, units, price_jz)
  VALUES (1, '2010104', 'SB0001', '台式计算机', 'P4 3.0', 1, 5200, '张三', '2008-03-12', '财务科', '张三', '财务科', '二楼', '', '在用', '0', '04', '台', 5200);
INSERT INTO apparatus (id, classifyno, fixtureno, name, specify, num, price, dutyman, optiondate, office, username, account, field2, abstract, state, sign, class11, units, price_jz)
  VALUES (2, '2010105', 'SB0002', '激光打印机', 'HP1020', 1, 1800, '李四', '2008-05-20', '办公室', '李四', '办公室', '一楼', '', '在用', '0', '04', '台', 1800);

CREATE TABLE fitment (
  id int,
  classifyno varchar(30),
  fitmentno varchar(30),
  name varchar(120),
  specify varchar(120),
  num float,
  price float,
  dutyman varchar(50),
  optiondate varchar(30),
  office varchar(100),
  specs varchar(120),
  factory varchar(120),
  voucher varchar(50),
  invoice varchar(50),
  usedirection varchar(50),
  buydate varchar(30),
  username varchar(50),
  account varchar(100),
  field2 varchar(120),
  abstract varchar(250),
  accountdate varchar(30),
  state varchar(30),
  sign varchar(10),
  units varchar(30),
  price_jz float,
  zb_classifyno varchar(30),
  qdr_guid varchar(50),
  dwbm varchar(30)
);
INSERT INTO fitment (id, classifyno, fitmentno, name, specify, num, price, dutyman, optiondate, office, username, account, field2, state, units, price_jz)
  VALUES (1, '6010100', 'JJ0001', '办公桌', '1.4米', 4, 1600, '张三', '2007-09-01', '财务科', '张三', '财务科', '二楼', '在用', '张', 1600);

CREATE TABLE house (
  id int,
  classifyno varchar(30),
  code varchar(30),
  name varchar(120),
  structure varchar(50),
  buildarea float,
  total float,
  dutyman varchar(50),
  optiondate varchar(30),
  office varchar(100),
  voucher varchar(50),
  housecard varchar(50),
  uses varchar(50),
  buildyear varchar(30),
  account varchar(100),
  field2 varchar(120),
  abstract varchar(250),
  accountdate varchar(30),
  usestate varchar(30),
  state varchar(30),
  price_jz float,
  qdr_guid varchar(50),
  dwbm varchar(30)
);
INSERT INTO house (id, classifyno, code, name, structure, buildarea, total, dutyman, optiondate, office, housecard, uses, buildyear, account, field2, usestate, state, price_jz)
  VALUES (1, '1020100', 'FW0001', '办公楼', '砖混', 1250.5, 860000, '王五', '1998-06-30', '办公室', '房字001号', '办公', '1998', '办公室', '城关镇', '自用', '在用', 860000);

CREATE TABLE books (
  id int,
  classifyno varchar(30),
  code varchar(30),
  name varchar(120),
  classify varchar(120),
  num float,
  total float,
  dutyman varchar(50),
  optiondate varchar(30),
  office varchar(100),
  version varchar(50),
  field2 varchar(120),
  voucher varchar(50),
  invoice varchar(50),
  buydate varchar(30),
  username varchar(50),
  account varchar(100),
  abstract varchar(250),
  accountdate varchar(30),
  state varchar(30),
  price_jz float,
  qdr_guid varchar(50),
  dwbm varchar(30)
);
INSERT INTO books (id, classifyno, code, name, classify, num, total, dutyman, optiondate, office, username, account, state, price_jz)
  VALUES (1, '7010000', 'TS0001', '会计基础', '经济', 20, 560, '张三', '2009-01-05', '财务科', '张三', '财务科', '在用', 560);

CREATE TABLE earth (
  id int,
  classifyno varchar(30),
  code varchar(30),
  name varchar(120),
  area float,
  total float,
  cqr varchar(50),
  optiondate varchar(30),
  office varchar(100),
  field2 varchar(120),
  earthcard varchar(50),
  abstract varchar(250),
  accountdate varchar(30),
  zd1 varchar(30),
  state varchar(30),
  price_jz float,
  qdr_guid varchar(50),
  dwbm varchar(30)
);
INSERT INTO earth (id, classifyno, code, name, area, total, cqr, optiondate, office, earthcard, state, price_jz)
  VALUES (1, '1010100', 'TD0001', '办公用地', 3200, 1200000, '本单位', '1998-01-01', '办公室', '国用001号', '在用', 1200000);

CREATE TABLE clothing (
  id int,
  classifyno varchar(30),
  code varchar(30),
  name varchar(120),
  num float,
  total float,
  optiondate varchar(30),
  office varchar(100),
  field2 varchar(120),
  voucher varchar(50),
  invoice varchar(50),
  abstract varchar(250),
  accountdate varchar(30),
  account varchar(100),
  state varchar(30),
  units varchar(30),
  optioner varchar(50),
  price_jz float,
  zb_classifyno varchar(30),
  qdr_guid varchar(50),
  dwbm varchar(30)
);
INSERT INTO clothing (id, classifyno, code, name, num, total, optiondate, office, account, state, units, optioner, price_jz)
  VALUES (1, '6030100', 'BF0001', '制服', 12, 3600, '2009-03-01', '办公室', '办公室', '在用', '套', '李四', 3600);

CREATE TABLE relic (
  id int,
  classifyno varchar(30),
  code varchar(30),
  name varchar(120),
  num float,
  total float,
  optiondate varchar(30),
  office varchar(100),
  field2 varchar(120),
  voucher varchar(50),
  invoice varchar(50),
  abstract varchar(250),
  accountdate varchar(30),
  account varchar(100),
  state varchar(30),
  units varchar(30),
  optioner varchar(50),
  price_jz float,
  zb_classifyno varchar(30),
  qdr_guid varchar(50),
  dwbm varchar(30)
);
INSERT INTO relic (id, classifyno, code, name, num, total, optiondate, office, account, state, units, optioner, price_jz)
  VALUES (1, '8010100', 'WW0001', '青铜鼎', 1, 50000, '2005-10-01', '办公室', '办公室', '在用', '件', '王五', 50000);

CREATE TABLE things (
  id int,
  classifyno varchar(30),
  code varchar(30),
  name varchar(120),
  num float,
  total float,
  optiondate varchar(30),
  office varchar(100),
  field2 varchar(120),
  voucher varchar(50),
  invoice varchar(50),
  abstract varchar(250),
  accountdate varchar(30),
  account varchar(100),
  state varchar(30),
  units varchar(30),
  optioner varchar(50),
  price_jz float,
  zb_classifyno varchar(30),
  qdr_guid varchar(50),
  dwbm varchar(30)
);
INSERT INTO things (id, classifyno, code, name, num, total, optiondate, office, account, state, units, optioner, price_jz)
  VALUES (1, '9010100', 'DZ0001', '银杏树', 3, 900, '2006-04-01', '办公室', '办公室', '在用', '株', '王五', 900);
