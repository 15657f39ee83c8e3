#include "missions_members/MemberButton.h"

#include "core/Databases.h"
#include "core/ToolHost.h"
#include "missions_members/ButtonSwipe.h"
#include "missions_members/DataControl.h"
#include "missions_members/Members.h"
#include "platform/MsgBox.h"

#include <QRegularExpression>

#include <optional>

namespace {

// The ContactID of the first member whose DallasID is `code`; nothing when nobody holds it.
// False in `searched` after a message saying why the search failed.
std::optional<int> memberHolding(const QString& code, bool& searched)
{
    searched = false;
    // The code becomes a quoted literal: only ever the sixteen hexadecimal digits the reader makes.
    static const QRegularExpression buttonCode(QStringLiteral("^[0-9A-F]{16}$"));
    if (!buttonCode.match(code).hasMatch())
        return std::nullopt;
    RecordSet rows =
        MembersDB.openRecordSet(QStringLiteral("SELECT * FROM Members WHERE DallasID = '") + code + QLatin1Char('\''));
    if (!rows.isValid()) {
        MsgBox::show(QStringLiteral("The member database could not be searched: %1").arg(rows.lastError()),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
        return std::nullopt;
    }
    searched = true;
    if (!rows.MoveFirst())
        return std::nullopt;
    return rows.value(QStringLiteral("ContactID")).toInt();
}

}  // namespace

void showCheckButton(ToolHost& host)
{
    ButtonSwipe reader(host.toolParent());
    reader.exec();
    if (reader.ReadCode == ButtonSwipe::kNoCode)
        return;
    bool searched = false;
    const std::optional<int> member = memberHolding(reader.ReadCode, searched);
    if (member) {
        Members& editor = Members::loadFor(host.toolParent());
        editor.StartIndex = *member;
        editor.exec();
    } else if (searched) {
        MsgBox::show(QStringLiteral("Button is not assigned to a member"), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Information);
    }
}

void ChangeMemberID(QWidget* editor, DataControl& data)
{
    ButtonSwipe reader(editor);
    reader.exec();
    if (reader.ReadCode == ButtonSwipe::kNoCode)
        return;
    data.UpdateRecord();
    RecordSet& rows = data.Recordset();
    if (!rows.Edit() || !rows.setValue(QStringLiteral("DallasID"), reader.ReadCode) || !rows.Update()) {
        const QString error = rows.lastError();
        rows.CancelUpdate();
        MsgBox::show(QStringLiteral("The button code could not be stored: %1").arg(error), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation);
    }
    data.UpdateControls();
}
