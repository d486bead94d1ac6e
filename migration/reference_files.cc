/*
 * Builds, once, the list of reference table file names by appending ".DB" to each listed table
 * name, keeping the listed order.
 */
#include "migration/reference_files.h"

namespace pdremo::migration {

const std::vector<std::string>& ReferenceTableFiles() {
  // The static is initialized by the lambda on the first call only, so every later call returns
  // the same vector.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> names;
    for (const char* table :
         {// the history batch
          "JC_IndustrySort", "classlb", "sbnm", "country", "a_set_csk", "qdr_gzgl_munu",
          "zb_classify", "applosemx", "applosesp", "fitlosemx", "dict_TB_HxJQ",
          // the dated batch 2009-04-03
          "qdr_zbtjb", "allguanxi", "classgk", "classjihua", "classjihua_ls", "nianji",
          "nianjixueke", "shiyan", "shiyan_ls", "shiyanjihua", "shiyanyongpin", "sytongji",
          "sytongji_ls", "sytzd", "xueke", "xuenian", "jiaocai", "wexo_guquan", "wexo_caozuo",
          // the data update
          "JC_FinancesAttach", "JC_AssetCatalog", "classify1994", "classify2010", "classifydbb",
          "zb_classify_room", "fmb_timeout", "classname_dk", "classify6"}) {
      // For example "classlb" becomes "classlb.DB"; the table name keeps its case.
      names.push_back(std::string(table) + ".DB");
    }
    return names;
  }();
  return files;
}

}  // namespace pdremo::migration
