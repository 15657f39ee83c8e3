#pragma once

#include "platform/Database.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// A fresh copy of the default member database in `folder` (a temporary folder of its own when none
// is given), with a member record set and the main window's way of finding a member in it (a scan
// from the first row).
class MemberTestDatabase {
public:
    using Fields = std::map<QString, QVariant>;

    explicit MemberTestDatabase(const QString& folder = {})
        : path_((folder.isEmpty() ? dir_.path() : folder) + "/members.mdb")
    {
        EXPECT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/members_default.mdb", path_));
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(db_.open(path_)) << db_.lastError().toStdString();
        records = db_.openRecordSet("Members");
    }

    // Adds a member named Ann Lee unless `fields` say otherwise; the record set is opened again so
    // it holds the new row. Returns the new ContactID.
    std::int32_t addMember(const Fields& fields = {})
    {
        RecordSet rs = db_.openRecordSet("Members");
        EXPECT_TRUE(rs.AddNew());
        EXPECT_TRUE(rs.setValue("FirstName", "Ann"));
        EXPECT_TRUE(rs.setValue("LastName", "Lee"));
        for (const auto& [field, value] : fields)
            EXPECT_TRUE(rs.setValue(field, value)) << field.toStdString();
        EXPECT_TRUE(rs.Update()) << rs.lastError().toStdString();
        rs.MoveLast();
        records = db_.openRecordSet("Members");
        return static_cast<std::int32_t>(rs.value("ContactID").toInt());
    }

    QVariant stored(std::int32_t id, const char* field)
    {
        RecordSet rs = db_.openRecordSet("Members");
        EXPECT_TRUE(rs.FindFirst(QStringLiteral("ContactID = %1").arg(id)));
        return rs.value(field);
    }

    // Positions `records` on the member, remembering every key asked for.
    std::function<bool(std::int32_t)> locator()
    {
        return [this](std::int32_t id) {
            lookups.push_back(id);
            for (bool more = records.MoveFirst(); more; more = records.MoveNext()) {
                if (records.value("ContactID").toInt() == id)
                    return true;
            }
            return false;
        };
    }

    QString path() const { return path_; }

    RecordSet records;
    std::vector<std::int32_t> lookups;

private:
    QTemporaryDir dir_;
    QString path_;
    Database db_;
};
