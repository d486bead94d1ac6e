#pragma once

#include <string>
#include <vector>

namespace pdremo {

// The 25 lines of the statement that creates the asset view all_zc设备表结构.
const std::vector<std::string>& AssetViewStatement();

}  // namespace pdremo
