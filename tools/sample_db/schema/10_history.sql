-- The tables of the served database that the history upgrade widens, fills or reads, as they
-- stood before it. The tables that it creates when missing are not here.

CREATE TABLE sbnm (code varchar(30), name varchar(120), Sl1 float, yz1 float, jz1 float);
INSERT INTO sbnm (code, name, Sl1, yz1, jz1) VALUES ('01', '通用设备', 12, 50000, 42000);

CREATE TABLE room (code varchar(30), name varchar(120), zbname varchar(60));
INSERT INTO room (code, name, zbname) VALUES ('101', '财务室', '财务科');

CREATE TABLE zd_xmmx (djh varchar(20), xmname varchar(120), d_price float);

CREATE TABLE rkb (djh varchar(20), ghdw varchar(50), fph varchar(20), bh varchar(20), name varchar(50), xh varchar(20), jldw varchar(10), ck_num varchar(20), bz varchar(50), pzh varchar(20), ejbm varchar(20), cgy varchar(20), zgbz varchar(10), jcs varchar(20), shbz varchar(10), kemu varchar(20), cllb varchar(20), much float, price float);
CREATE TABLE rk (djh varchar(20), ghdw varchar(50), fph varchar(20), bh varchar(20), name varchar(50), xh varchar(20), jldw varchar(10), ck_num varchar(20), bz varchar(50), pzh varchar(20), ejbm varchar(20), cgy varchar(20), zgbz varchar(10), jcs varchar(20), shbz varchar(10), kemu varchar(20), cllb varchar(20), much float, price float);
CREATE TABLE wpk (ck_num varchar(20), bh varchar(20), name varchar(50), xh varchar(20), jldw varchar(10), much float);
INSERT INTO wpk (ck_num, bh, name, xh, jldw, much) VALUES ('01', 'WP001', '打印纸', 'A4', '包', 40);

CREATE TABLE dfixlose (fixtureno varchar(30), name varchar(120), optiondate varchar(30));

CREATE TABLE sb_data (id int, Sbdataname varchar(30), Datacaption varchar(100), Sbbz varchar(10));
INSERT INTO sb_data (id, Sbdataname, Datacaption, Sbbz) VALUES (1, 'XZ1J01', '行政单位基本情况', '1');
INSERT INTO sb_data (id, Sbdataname, Datacaption, Sbbz) VALUES (2, 'SY1J01', '事业单位基本情况', '1');

CREATE TABLE ptsz (name varchar(50), value varchar(100));
INSERT INTO ptsz (name, value) VALUES ('打印边距', '10');
INSERT INTO ptsz (name, value) VALUES ('纸张', 'A4');

CREATE TABLE CLASSIFY (CLASSIFY varchar(50), FIELDNAME varchar(30), CODE varchar(10), NAME varchar(100), BZ int);
INSERT INTO CLASSIFY (CLASSIFY, FIELDNAME, CODE, NAME, BZ) VALUES ('其他分类', 'qt_class', '2', '', 0);
INSERT INTO CLASSIFY (CLASSIFY, FIELDNAME, CODE, NAME, BZ) VALUES ('其他分类', 'qt_class', '1', '办公', 0);
INSERT INTO CLASSIFY (CLASSIFY, FIELDNAME, CODE, NAME, BZ) VALUES ('仪器现状', 'STATE', '51', '在用', 0);
INSERT INTO CLASSIFY (CLASSIFY, FIELDNAME, CODE, NAME, BZ) VALUES ('设备状态', 'STATE', '56', '报损', 0);
INSERT INTO CLASSIFY (CLASSIFY, FIELDNAME, CODE, NAME, BZ) VALUES ('设备状态', 'STATE', '00', '', 0);
INSERT INTO CLASSIFY (CLASSIFY, FIELDNAME, CODE, NAME, BZ) VALUES ('使用方向', 'usedirection', '1', '教学', 0);

CREATE TABLE mxlosels (djh varchar(20), name varchar(120), aRemark varchar(50));
CREATE TABLE mxlose (djh varchar(20), name varchar(120), aRemark varchar(50));
CREATE TABLE zlk (code varchar(20), name varchar(120), Address varchar(50));
CREATE TABLE tempapparatus (id int, fixtureno varchar(30), name varchar(120), zsy varchar(50));
CREATE TABLE tempfitment (id int, fitmentno varchar(30), name varchar(120));
CREATE TABLE housels (id int, code varchar(30), name varchar(120), buildarea float);
INSERT INTO housels (id, code, name, buildarea) VALUES (1, 'FW0001', '办公楼', 1250.5);

CREATE TABLE zcmx (id int, djh varchar(20), name varchar(120), price float);
INSERT INTO zcmx (id, djh, name, price) VALUES (1, 'ZC001', '台式计算机', 5200);
CREATE TABLE budgetsum (code varchar(20), class_1 float);
CREATE TABLE class_10 (id int, code varchar(30), name varchar(120), total float);
INSERT INTO class_10 (id, code, name, total) VALUES (7, 'YZ001', '职工宿舍', 320000);

CREATE TABLE zdzjmx (djh varchar(20), name varchar(120), price float);
CREATE TABLE ry_zdd (code varchar(20), name varchar(50));

CREATE TABLE fixlose (fixtureno varchar(30), name varchar(120), voucher varchar(50), dutyman varchar(50), account varchar(100), num float, price float, pgje float, czje float, fileno varchar(50), optiondate varchar(30), state varchar(30));
INSERT INTO fixlose (fixtureno, name, voucher, dutyman, account, num, price, pgje, czje, fileno, optiondate, state)
  VALUES ('SB0099', '旧复印机', 'PZ12', '张三', '财务科', 1, 8000, 300, 280, '国资[2009]3号', '2009-02-10', '报废');
CREATE TABLE fitlose (fitmentno varchar(30), name varchar(120), voucher varchar(50), dutyman varchar(50), account varchar(100), num float, price float, pgje float, czje float, fileno varchar(50), optiondate varchar(30), state varchar(30));
CREATE TABLE houselose (code varchar(30), name varchar(120), voucher varchar(50), dutyman varchar(50), account varchar(100), Buildarea float, total float, pgje float, czje float, fileno varchar(50), optiondate varchar(30), state varchar(30));
CREATE TABLE bookslose (code varchar(30), name varchar(120), voucher varchar(50), dutyman varchar(50), account varchar(100), num float, price float, pgje float, czje float, fileno varchar(50), optiondate varchar(30), state varchar(30));
CREATE TABLE qtlose (code varchar(30), name varchar(120), voucher varchar(50), account varchar(100), num float, total float, pgje float, czje float, fileno varchar(50), optiondate varchar(30), state varchar(30));

CREATE TABLE bmc (code varchar(20), name varchar(100));
CREATE TABLE XZ6J05 (code varchar(20), name varchar(100), total float);
CREATE TABLE XZ35J11 (code varchar(20), name varchar(100), total float);
CREATE TABLE fzj (code varchar(20), name varchar(100), total float);
CREATE TABLE xz36j12 (code varchar(20), name varchar(100), total float);
CREATE TABLE DWTZQK6 (code varchar(20), name varchar(100), total float);
CREATE TABLE zjgc (code varchar(20), name varchar(100), tztotal float);
CREATE TABLE syryb (code varchar(20), name varchar(50));
CREATE TABLE Allhouse (code varchar(20));
CREATE TABLE accessory (id int, fixtureno varchar(30), name varchar(120), price float);

CREATE TABLE fmb (dwname varchar(120), dwbm varchar(30), A9 varchar(50), yl1 varchar(50));
INSERT INTO fmb (dwname, dwbm, A9, yl1) VALUES ('城关镇中心小学', '001', '', '');
CREATE TABLE hzfmb (dwname varchar(120), dwbm varchar(30));

CREATE TABLE czxl (id int, name varchar(50));
INSERT INTO czxl (id, name) VALUES (3, '维修');
CREATE TABLE dwzccj (id int, dwname varchar(120));
CREATE TABLE xiaolvdengji (id int, name varchar(120));
CREATE TABLE shebeijiliang (id int, name varchar(120));
CREATE TABLE jinkouxinxi (id int, name varchar(120));
CREATE TABLE Contract_Detail (id int, htbh varchar(50), name varchar(120));
CREATE TABLE Contract_tmpDetail (id int, htbh varchar(50), name varchar(120));
