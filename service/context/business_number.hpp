#pragma once
// Business identifiers by country: how they are written, normalised and checked before anything
// is looked up in a register.
#include <optional>
#include <string>
#include <string_view>

namespace vanoku::context {

struct BusinessNumberCheck {
  bool valid = false;
  std::string normalised;  // blanks, '-' and '.' removed (upper-cased where letters occur)
  std::string message;     // why it is refused
};

// AU: ABN, 11 digits with the weighted modulus-89 check. NZ: NZBN, 13 digits with the GS1 check
// digit. GB: company number, 8 letters or digits. Other countries: 3 to 49 characters.
BusinessNumberCheck check_business_number(std::string_view country_code, std::string_view identifier);

}  // namespace vanoku::context
