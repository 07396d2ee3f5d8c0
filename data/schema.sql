-- Creation script of a new console database. Money columns hold ten-thousandths of a yuan
-- (integers); yes/no columns hold 0 or 1; dates and times are "yyyy-MM-dd HH:mm:ss" texts.

CREATE TABLE t_setting (
  sid INTEGER PRIMARY KEY,
  itemname TEXT NOT NULL UNIQUE,
  str1 TEXT NOT NULL DEFAULT '', str2 TEXT NOT NULL DEFAULT '', str3 TEXT NOT NULL DEFAULT '',
  str4 TEXT NOT NULL DEFAULT '', str5 TEXT NOT NULL DEFAULT '', str6 TEXT NOT NULL DEFAULT ''
);

CREATE TABLE t_purviewgroup (
  id INTEGER PRIMARY KEY,
  groupname TEXT NOT NULL DEFAULT '',
  groupclass TEXT NOT NULL DEFAULT 'SELFDEF'
);

CREATE TABLE t_purviewdef (
  id INTEGER PRIMARY KEY,
  purview_code TEXT NOT NULL UNIQUE,
  purview_name TEXT NOT NULL DEFAULT ''
);

CREATE TABLE t_purviewdetail (
  group_id INTEGER NOT NULL,
  purview_code TEXT NOT NULL
);
CREATE INDEX ix_purviewdetail_group ON t_purviewdetail(group_id);

CREATE TABLE t_user (
  user_id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL UNIQUE,
  passw TEXT NOT NULL DEFAULT '',
  purview_group INTEGER NOT NULL DEFAULT 2
);

CREATE TABLE t_ext (
  eid INTEGER PRIMARY KEY CHECK (eid BETWEEN 1 AND 240),
  extno TEXT NOT NULL DEFAULT '',
  username TEXT NOT NULL DEFAULT '',
  connected INTEGER NOT NULL DEFAULT 1,
  recon INTEGER NOT NULL DEFAULT 0,
  listenon INTEGER NOT NULL DEFAULT 0,
  shortdial INTEGER NOT NULL DEFAULT 0,
  groupidx TEXT NOT NULL DEFAULT '群组0',
  dialmode TEXT NOT NULL DEFAULT '非直拨',
  linelimit TEXT NOT NULL DEFAULT '无限制',
  timelimit TEXT NOT NULL DEFAULT '无限时',
  grade1 TEXT NOT NULL DEFAULT '0-无限制',
  grade2 TEXT NOT NULL DEFAULT '0-无限制',
  deposited INTEGER NOT NULL DEFAULT 0,
  balance INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_ext_extno ON t_ext(extno);

CREATE TABLE t_co (
  cid INTEGER PRIMARY KEY CHECK (cid BETWEEN 1 AND 16),
  telno TEXT NOT NULL DEFAULT '',
  sp_id INTEGER NOT NULL DEFAULT 0,
  cnt_code TEXT NOT NULL DEFAULT '',
  fliter_en INTEGER NOT NULL DEFAULT 0,
  coon INTEGER NOT NULL DEFAULT 1,
  recon INTEGER NOT NULL DEFAULT 0,
  groupidx INTEGER NOT NULL DEFAULT 0,
  ipprefix TEXT NOT NULL DEFAULT '',
  zx_ext1 TEXT NOT NULL DEFAULT '', zx_ext2 TEXT NOT NULL DEFAULT '',
  zx_ext3 TEXT NOT NULL DEFAULT '', zx_ext4 TEXT NOT NULL DEFAULT '',
  dutymode INTEGER NOT NULL DEFAULT 0,
  queueon INTEGER NOT NULL DEFAULT 0,
  r_ext1 TEXT NOT NULL DEFAULT '', r_ext2 TEXT NOT NULL DEFAULT '',
  r_ext3 TEXT NOT NULL DEFAULT '', r_ext4 TEXT NOT NULL DEFAULT '',
  r_ext5 TEXT NOT NULL DEFAULT '', r_ext6 TEXT NOT NULL DEFAULT '',
  r_ext7 TEXT NOT NULL DEFAULT '', r_ext8 TEXT NOT NULL DEFAULT ''
);

CREATE TABLE t_number (
  id INTEGER PRIMARY KEY,
  header TEXT NOT NULL UNIQUE,
  funcode INTEGER NOT NULL DEFAULT 5,
  funtxt TEXT NOT NULL DEFAULT '',
  len TEXT NOT NULL DEFAULT '',
  funtxt_s TEXT NOT NULL DEFAULT '',
  len_s TEXT NOT NULL DEFAULT ''
);

CREATE TABLE t_bindkey (
  keyid INTEGER PRIMARY KEY,
  keycode INTEGER NOT NULL UNIQUE,
  r_ext1 TEXT NOT NULL DEFAULT '', r_ext2 TEXT NOT NULL DEFAULT '', r_ext3 TEXT NOT NULL DEFAULT '',
  r_ext4 TEXT NOT NULL DEFAULT '', r_ext5 TEXT NOT NULL DEFAULT '', r_ext6 TEXT NOT NULL DEFAULT '',
  r_ext7 TEXT NOT NULL DEFAULT '', r_ext8 TEXT NOT NULL DEFAULT '',
  r_ext1_s TEXT NOT NULL DEFAULT '', r_ext2_s TEXT NOT NULL DEFAULT '', r_ext3_s TEXT NOT NULL DEFAULT '',
  r_ext4_s TEXT NOT NULL DEFAULT '', r_ext5_s TEXT NOT NULL DEFAULT '', r_ext6_s TEXT NOT NULL DEFAULT '',
  r_ext7_s TEXT NOT NULL DEFAULT '', r_ext8_s TEXT NOT NULL DEFAULT ''
);

CREATE TABLE t_limitprefix (
  ptype INTEGER NOT NULL,
  prefix TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ix_limitprefix_type ON t_limitprefix(ptype);

CREATE TABLE t_rate (
  fid INTEGER PRIMARY KEY,
  spname TEXT NOT NULL DEFAULT '0-不限',
  spcode INTEGER NOT NULL DEFAULT 0,
  prefix TEXT NOT NULL DEFAULT '',
  typename TEXT NOT NULL DEFAULT '3-本地',
  numtype INTEGER NOT NULL DEFAULT 3,
  base_s INTEGER NOT NULL DEFAULT 0,
  base_f INTEGER NOT NULL DEFAULT 0,
  time_s INTEGER NOT NULL DEFAULT 0,
  time_f INTEGER NOT NULL DEFAULT 0,
  plus INTEGER NOT NULL DEFAULT 0,
  n_spname TEXT NOT NULL DEFAULT '', n_prefix TEXT NOT NULL DEFAULT '', n_typename TEXT NOT NULL DEFAULT '',
  n_base_s INTEGER NOT NULL DEFAULT 0, n_base_f INTEGER NOT NULL DEFAULT 0,
  n_time_s INTEGER NOT NULL DEFAULT 0, n_time_f INTEGER NOT NULL DEFAULT 0,
  n_plus INTEGER NOT NULL DEFAULT 0,
  updated INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX ix_rate_prefix ON t_rate(prefix);

-- Reference tables. Patterns are digits followed by '%'.
CREATE TABLE t_areacode (
  areacode TEXT NOT NULL,
  area TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ix_areacode ON t_areacode(areacode);
CREATE TABLE t_mobilearea (
  prefix TEXT NOT NULL,
  areacodem TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT ''  -- the number's own city when it is more precise than the area code's text
);
CREATE INDEX ix_mobilearea ON t_mobilearea(prefix);
CREATE TABLE t_mobileprefix (prefix TEXT NOT NULL);
CREATE INDEX ix_mobileprefix ON t_mobileprefix(prefix);
CREATE TABLE t_ipprefix (prefix TEXT NOT NULL);
CREATE INDEX ix_ipprefix ON t_ipprefix(prefix);
CREATE TABLE t_internalprefix (prefix TEXT NOT NULL);
CREATE INDEX ix_internalprefix ON t_internalprefix(prefix);

CREATE TABLE t_callbill (
  bid INTEGER PRIMARY KEY AUTOINCREMENT,
  valid INTEGER NOT NULL DEFAULT 1,
  account INTEGER NOT NULL DEFAULT 0,
  co INTEGER NOT NULL DEFAULT 0,
  ext INTEGER NOT NULL DEFAULT 0,
  extno TEXT NOT NULL DEFAULT '',
  username TEXT NOT NULL DEFAULT '',
  telno TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  numtype INTEGER NOT NULL DEFAULT 0,
  calltype INTEGER NOT NULL DEFAULT 0,
  calltime TEXT NOT NULL DEFAULT '',
  calllen TEXT NOT NULL DEFAULT '00:00',
  cost INTEGER NOT NULL DEFAULT 0,
  plus INTEGER NOT NULL DEFAULT 0,
  noansweridx INTEGER NOT NULL DEFAULT -1,
  noanswerextno TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ix_callbill_time ON t_callbill(calltime);
CREATE INDEX ix_callbill_extno ON t_callbill(extno, calltime);
CREATE INDEX ix_callbill_co ON t_callbill(co, calltime);
CREATE INDEX ix_callbill_valid ON t_callbill(valid) WHERE valid = 0;
CREATE INDEX ix_callbill_list ON t_callbill(valid, calltime);
-- Traffic statistics read a period's valid records from this index alone (every column
-- they group and sum), without a lookup in the table per record.
CREATE INDEX ix_callbill_stats ON t_callbill(valid, calltime, co, calllen, calltype, ext, numtype, account, cost,
                                             plus, extno, city);

-- Bill lines waiting for the hotel's host, oldest first: written in the same transaction as
-- their call record and removed only once the host channel has taken them. A line of an
-- uploaded record waits held (state 0 received, 2 release asked) until the exchange has
-- released the record; then it is due (1). No index: the due lines are read in key order
-- (held lines are few), and each call's line costs no index page.
CREATE TABLE IF NOT EXISTS t_hostpost (
  pid INTEGER PRIMARY KEY AUTOINCREMENT,
  bid INTEGER,
  state INTEGER NOT NULL DEFAULT 1,
  calltime TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL DEFAULT ''
);

-- The valid records per day, call kind (0 outgoing, 1 answered incoming, 2 missed incoming),
-- number type and account flag, kept up to date by the triggers below as records are stored,
-- confirmed, changed or deleted: traffic statistics of long periods by day, month, weekday
-- or number type read these rows instead of every record.
CREATE TABLE IF NOT EXISTS t_callday (
  day TEXT NOT NULL,
  kind INTEGER NOT NULL,
  numtype INTEGER NOT NULL,
  account INTEGER NOT NULL,
  calls INTEGER NOT NULL DEFAULT 0,
  seconds INTEGER NOT NULL DEFAULT 0,
  cost INTEGER NOT NULL DEFAULT 0,
  plus INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, kind, numtype, account)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS tr_callday_insert AFTER INSERT ON t_callbill WHEN new.valid = 1 BEGIN
  INSERT INTO t_callday (day, kind, numtype, account, calls, seconds, cost, plus)
    SELECT substr(new.calltime, 1, 10), case when new.calltype = 0 then 0 when new.ext > 0 then 1 else 2 end, new.numtype, new.account, 1,
           cast(substr(new.calllen, 1, instr(new.calllen, ':') - 1) as integer) * 60 + cast(substr(new.calllen, instr(new.calllen, ':') + 1) as integer), new.cost, new.plus
    WHERE 1
    ON CONFLICT (day, kind, numtype, account) DO UPDATE SET calls = calls + 1, seconds = seconds + excluded.seconds,
      cost = cost + excluded.cost, plus = plus + excluded.plus;
END;
CREATE TRIGGER IF NOT EXISTS tr_callday_delete AFTER DELETE ON t_callbill WHEN old.valid = 1 BEGIN
  UPDATE t_callday SET calls = calls - 1, seconds = seconds - (cast(substr(old.calllen, 1, instr(old.calllen, ':') - 1) as integer) * 60 + cast(substr(old.calllen, instr(old.calllen, ':') + 1) as integer)),
      cost = cost - old.cost, plus = plus - old.plus
    WHERE day = substr(old.calltime, 1, 10) AND kind = case when old.calltype = 0 then 0 when old.ext > 0 then 1 else 2 end AND numtype = old.numtype
      AND account = old.account;
END;
CREATE TRIGGER IF NOT EXISTS tr_callday_update
AFTER UPDATE OF valid, calltime, calltype, ext, numtype, account, calllen, cost, plus ON t_callbill BEGIN
  UPDATE t_callday SET calls = calls - 1, seconds = seconds - (cast(substr(old.calllen, 1, instr(old.calllen, ':') - 1) as integer) * 60 + cast(substr(old.calllen, instr(old.calllen, ':') + 1) as integer)),
      cost = cost - old.cost, plus = plus - old.plus
    WHERE old.valid = 1 AND day = substr(old.calltime, 1, 10) AND kind = case when old.calltype = 0 then 0 when old.ext > 0 then 1 else 2 end AND numtype = old.numtype
      AND account = old.account;
  INSERT INTO t_callday (day, kind, numtype, account, calls, seconds, cost, plus)
    SELECT substr(new.calltime, 1, 10), case when new.calltype = 0 then 0 when new.ext > 0 then 1 else 2 end, new.numtype, new.account, 1,
           cast(substr(new.calllen, 1, instr(new.calllen, ':') - 1) as integer) * 60 + cast(substr(new.calllen, instr(new.calllen, ':') + 1) as integer), new.cost, new.plus
    WHERE new.valid = 1
    ON CONFLICT (day, kind, numtype, account) DO UPDATE SET calls = calls + 1, seconds = seconds + excluded.seconds,
      cost = cost + excluded.cost, plus = plus + excluded.plus;
END;

CREATE TABLE t_clock (
  cid INTEGER PRIMARY KEY,
  extno TEXT NOT NULL DEFAULT '',
  startday TEXT NOT NULL DEFAULT '',
  starttime TEXT NOT NULL DEFAULT '',
  cycles TEXT NOT NULL DEFAULT '一次',
  cycle INTEGER NOT NULL DEFAULT 0,
  notified INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_clock_time ON t_clock(starttime);

CREATE TABLE t_clocklog (
  lid INTEGER PRIMARY KEY,
  extno TEXT NOT NULL DEFAULT '',
  alarmtime TEXT NOT NULL DEFAULT '',
  result1 TEXT NOT NULL DEFAULT '',
  result2 TEXT NOT NULL DEFAULT ''
);

-- A configuration waiting to be sent to the exchange (an imported parameter file): one row
-- while it waits. The start-up's report of cards and line states leaves its connected
-- ports and in-service lines alone until a download has sent them.
CREATE TABLE t_pending (what TEXT PRIMARY KEY);

CREATE INDEX ix_clocklog_time ON t_clocklog(alarmtime);
CREATE INDEX ix_clocklog_ext ON t_clocklog(extno, alarmtime);

-- ------------------------------------------------------------------ fixed rows

INSERT INTO t_setting (itemname, str1, str2, str3, str4, str5, str6) VALUES
 ('LOCALAREA', '0591', '', '', '', '', ''),
 ('PBXCNT', '0', '127.0.0.1', '1', '6000', '1', '0'),
 ('INTERFACE', '0', '2', '9600', '', '6001', ''),
 ('REC_BILL', '1', '1', '0', '', '', ''),
 ('FEE_MODE', '1', '10', '', '', '', ''),
 ('DEPOSIT_ON', '0', '', '', '', '', ''),
 ('BILLFORMAT', 'VTX [INOUT(3)] [TYPE(2)] [CO(2)] [EXT(4)] [TEL(16)] [LENGTH(6)] [COST(8)] [POSITION(20)] [DATETIME(19)];[CRLF]', '', '', '', '', ''),
 ('BILLCHECK', '1', '1', '0', '', '', ''),
 ('BILLALIGN', '0', '1', '', '', '', ''),
 ('CMD_FORMAT', '<', '>', '', '', '', ''),
 ('CMD_EXTGRADE', '<01[EXT(4)][GRADE1(2)][GRADE2(2)]>', '<01[EXT(4)]00>', '<01[EXT(4)]01>', '', '', ''),
 ('CMD_CLOCK', '<02[EXT(4)]>', '<02[EXT(4)]00>', '<02[EXT(4)]01>', '', '', ''),
 ('CMD_DEPOSIT', '<03[EXT(4)][DEPOSIT(8)]>', '<03[EXT(4)]00>', '<03[EXT(4)]01>', '<04[EXT(4)]>', '<04[EXT(4)]00>', '<04[EXT(4)]01>'),
 ('CMD_TROBULE', '<05[EXT(4)]>', '<05[EXT(4)]00>', '<05[EXT(4)]01>', '<06[EXT(4)]>', '<06[EXT(4)]00>', '<06[EXT(4)]01>'),
 ('FLASH_TIME', '760', '', '', '', '', ''),
 ('AUTO_DUTY', '8002', '8003', '', '', '', ''),
 ('AUTO_TIME1', '', '', '0', '', '', ''),
 ('AUTO_TIME2', '', '', '0', '', '', ''),
 ('AUTO_DAY1', '0', '0', '', '', '', ''),
 ('AUTO_DAY2', '0', '0', '', '', '', ''),
 ('AUTO_FAX', '', '', '', '', '', ''),
 ('AUTO_KEY', '0', '0', '', '', '', '');

INSERT INTO t_ext (eid, extno)
  WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < 240)
  SELECT n, CAST(n + 8000 AS TEXT) FROM p;

INSERT INTO t_co (cid, r_ext1, r_ext2, r_ext3, r_ext4)
  WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < 16)
  SELECT n, '8001', '8002', '8003', '8004' FROM p;

INSERT INTO t_number (header, funcode, funtxt, len, funtxt_s, len_s) VALUES
 ('0', 1, '第一出局码', '', '第一出局码', ''),
 ('1', 5, '暂停使用', '', '暂停使用', ''),
 ('2', 5, '暂停使用', '', '暂停使用', ''),
 ('3', 5, '暂停使用', '', '暂停使用', ''),
 ('4', 5, '暂停使用', '', '暂停使用', ''),
 ('5', 5, '暂停使用', '', '暂停使用', ''),
 ('6', 5, '暂停使用', '', '暂停使用', ''),
 ('7', 5, '暂停使用', '', '暂停使用', ''),
 ('8', 0, '分机号码', '4 位长度', '分机号码', '4 位长度'),
 ('9', 4, '一键呼叫', '', '一键呼叫', '');

INSERT INTO t_bindkey (keycode)
  WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < 9)
  SELECT n FROM p;

INSERT INTO t_purviewdef (id, purview_code, purview_name) VALUES
 (1, 'USER_MGR', '用户管理'),
 (2, 'ALARM_MGR', '闹钟管理'),
 (3, 'ALARM_LOG', '闹钟日志'),
 (4, 'SYS_PARAM', '话务台设置'),
 (5, 'CO_PARAM', '外线参数设置'),
 (6, 'EXT_PARAM', '分机参数设置'),
 (7, 'PBX_PARAM', '交换机参数设置'),
 (8, 'BILL_INQ', '话单查询'),
 (9, 'BILL_PRINT', '话单打印导出'),
 (10, 'BILL_DEL', '话单删除'),
 (11, 'DEPOSIT_MGR', '押金管理');

INSERT INTO t_purviewgroup (id, groupname, groupclass) VALUES
 (1, '系统管理员', 'SYSTEM'),
 (2, '默认权限', 'DEFAULT');

INSERT INTO t_purviewdetail (group_id, purview_code) SELECT 1, purview_code FROM t_purviewdef;
INSERT INTO t_purviewdetail (group_id, purview_code) VALUES
 (2, 'ALARM_MGR'), (2, 'ALARM_LOG'), (2, 'BILL_INQ'), (2, 'BILL_PRINT');

-- Default rates (money in ten-thousandths of a yuan). Patterns of numbers as dialled,
-- IP-call prefix included; the most specific pattern wins.
INSERT INTO t_rate (spname, spcode, prefix, typename, numtype, base_s, base_f, time_s, time_f, plus) VALUES
 ('0-不限', 0, '110%',   '1-免费', 1, 0, 0, 60, 0, 0),
 ('0-不限', 0, '119%',   '1-免费', 1, 0, 0, 60, 0, 0),
 ('0-不限', 0, '120%',   '1-免费', 1, 0, 0, 60, 0, 0),
 ('0-不限', 0, '122%',   '1-免费', 1, 0, 0, 60, 0, 0),
 ('0-不限', 0, '114%',   '2-特殊', 2, 60, 5000, 60, 5000, 0),
 ('0-不限', 0, '10086%', '2-特殊', 2, 60, 0, 60, 0, 0),
 ('0-不限', 0, '10010%', '2-特殊', 2, 60, 0, 60, 0, 0),
 ('0-不限', 0, '10000%', '2-特殊', 2, 60, 0, 60, 0, 0),
 ('0-不限', 0, '2%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '3%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '4%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '5%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '6%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '7%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '8%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '9%', '3-本地', 3, 180, 2200, 60, 1100, 0),
 ('0-不限', 0, '1%', '3-本地', 3, 60, 2200, 60, 2200, 0),
 ('5-移动', 5, '1%', '3-本地', 3, 60, 1500, 60, 1500, 0),
 ('0-不限', 0, '0%', '4-国内', 4, 6, 700, 6, 700, 0),
 ('0-不限', 0, '00%', '6-国际', 6, 6, 8000, 6, 8000, 0),
 ('0-不限', 0, '179090%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '179091%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '1790900%', '7-国际IP', 7, 60, 24000, 60, 24000, 0),
 ('0-不限', 0, '179110%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '179111%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '1791100%', '7-国际IP', 7, 60, 24000, 60, 24000, 0),
 ('0-不限', 0, '179510%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '179511%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '1795100%', '7-国际IP', 7, 60, 24000, 60, 24000, 0),
 ('0-不限', 0, '125930%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '125931%',  '5-国内IP', 5, 60, 3000, 60, 3000, 0),
 ('0-不限', 0, '1259300%', '7-国际IP', 7, 60, 24000, 60, 24000, 0);
UPDATE t_rate SET n_spname = spname, n_prefix = prefix, n_typename = typename, n_base_s = base_s,
  n_base_f = base_f, n_time_s = time_s, n_time_f = time_f, n_plus = plus, updated = 1;

INSERT INTO t_ipprefix (prefix) VALUES
 ('17909%'), ('17911%'), ('17951%'), ('12593%'), ('17908%'), ('17910%'), ('17950%'), ('17960%'), ('17969%'), ('96688%');
INSERT INTO t_internalprefix (prefix) VALUES ('0%');
