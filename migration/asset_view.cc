// The statement of ADOQuery1: the asset view over the eight asset tables, one branch each,
// merged with UNION. Nothing changes it at run time.
#include "migration/asset_view.h"

namespace pdremo {

// The function-local static is built once, on the first call, and the returned reference stays
// valid for the rest of the program. There are 25 lines: the CREATE line plus three lines for each
// of the eight tables. Every branch gives 31 columns, and UNION matches them by position, not by
// name. The column names all come from the first branch, so the later branches' literals such as
// '0' and '11' fill 序号 and class11. In the house branch, usestate lands in the state column and
// state in sign. Plain UNION also drops duplicate rows across branches.
const std::vector<std::string>& AssetViewStatement() {
  // One source line per line of the statement.
  // clang-format off
  static const std::vector<std::string> kLines = {
      "CREATE VIEW all_zc设备表结构 as",
      "SELECT id,'设备' AS 资产类型,classifyno,fixtureno,name,specify,num,price,dutyman,optiondate,office,specs,factory,voucher,",
      "invoice,usedirection,buydate,username,account,field2,abstract,accountdate,state,sign,'0' AS 序号,class11,units,price_jz,zb_classifyno as zb_id,qdr_guid,dwbm",
      "FROM apparatus",
      "UNION SELECT id,'家具' AS 资产类型,classifyno,fitmentno,name,specify,num,price,dutyman,optiondate,office,specs,factory,voucher,",
      "invoice,usedirection,buydate,username,account,field2,abstract,accountdate,state,sign,'0','11',units,price_jz,zb_classifyno,qdr_guid,dwbm",
      "FROM fitment",
      "UNION SELECT id,'房屋' AS 资产类型,classifyno,code,name,structure,buildarea,total,dutyman,optiondate,office,'','',voucher,",
      "housecard,uses,buildyear,'',account,field2,abstract,accountdate,usestate,state,'0','02','',price_jz,'',qdr_guid,dwbm",
      "FROM house",
      "UNION SELECT id,'图书' AS 资产类型,classifyno,code,name,classify,num,total,dutyman,optiondate,office,version,field2,voucher,",
      "invoice,'',buydate,'',account,'',abstract,accountdate,account,state,'0','10','',price_jz,'',qdr_guid,dwbm",
      "FROM books",
      "UNION SELECT id,'土地' AS 资产类型,classifyno,code,name,'',area,total,cqr,optiondate,office,'',field2,earthcard,",
      "'','',optiondate,cqr,cqr,'',abstract,accountdate,zd1,state,'0','01','',price_jz,'',qdr_guid,dwbm",
      "FROM earth",
      "UNION SELECT id,'被服' AS 资产类型,classifyno,code,name,'',num,total,'',optiondate,office,'',field2,voucher,",
      "invoice,'',optiondate,'','','',abstract,accountdate,account,state,'0','11',units,price_jz,zb_classifyno,qdr_guid,dwbm",
      "FROM clothing",
      "UNION SELECT id,'文物' AS 资产类型,classifyno,code,name,'',num,total,'',optiondate,office,'',field2,voucher,",
      "invoice,'',optiondate,'','','',abstract,accountdate,account,state,'0','10',units,price_jz,zb_classifyno,qdr_guid,dwbm",
      "FROM relic",
      "UNION SELECT id,'动植物' AS 资产类型,classifyno,code,name,'',num,total,'',optiondate,office,'',field2,voucher,",
      "invoice,'',optiondate,'',account,'',abstract,accountdate,account,state,'0','11',units,price_jz,zb_classifyno,qdr_guid,dwbm",
      "FROM things",
  };
  // clang-format on
  return kLines;
}

}  // namespace pdremo
