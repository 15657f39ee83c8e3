#pragma once

#include <QString>

// The query texts the member editor gives its data control. Typed text only ever becomes a
// quoted literal, which the record-set layer parses and compares itself.
namespace MemberQueries {

// Every member.
QString allMembers();

// Members whose first name, last name or nickname begins with `text` (any letter case); "*"
// and "?" typed in it keep their wildcard meaning. An empty text gives every member.
QString search(const QString& text);

// Members with exactly this first and last name.
QString byName(const QString& firstName, const QString& lastName);

}  // namespace MemberQueries
