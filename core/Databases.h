#pragma once

#include "platform/Database.h"

// The mission and member databases with their record sets, open from start-up to shut-down.
inline Database ScenariosDB;
inline RecordSet ScenariosRS;
inline Database MembersDB;
inline RecordSet MembersRS;
