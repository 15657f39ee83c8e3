#pragma once

#include <cstdint>
#include <functional>

// Positions the shared member record set on the member with this ContactID; false when there is
// none (the lookup has told the operator).
using MemberLocator = std::function<bool(std::int32_t contactId)>;
