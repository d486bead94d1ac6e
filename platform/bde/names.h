// Name comparison of the components: ASCII letters without case, every other byte exact.
#pragma once

#include <string_view>

namespace pdremo::bde {

bool SameName(std::string_view a, std::string_view b);

}  // namespace pdremo::bde
