// What the ids of the saves' notes and turns tell of the processes that made them.
#include "platform/SaveOwner.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using AtomicFile::Owner;
using AtomicFile::ProcessPlace;

// The process id of a child that has ended and been reaped.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

struct OwnerCase {
    const char* name;
    // The id, made from this process's place and process.
    std::function<QString(const ProcessPlace& here, pid_t self, qulonglong startTime)> id;
    Owner::State state;
    const char* known;  // with Unknown
};

void PrintTo(const OwnerCase& owner, std::ostream* out)
{
    *out << owner.name;
}

class OwnerOfId : public testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerOfId, TellsWhatCanBeToldFromHere)
{
    ASSERT_TRUE(AtomicFile::thisPlace().has_value());
    const std::optional<qulonglong> startTime = AtomicFile::startTimeOf(::getpid());
    ASSERT_TRUE(startTime.has_value());
    const QString id = GetParam().id(*AtomicFile::thisPlace(), ::getpid(), *startTime);
    ASSERT_TRUE(AtomicFile::isOwnedId(id)) << id.toStdString();
    const Owner owner = AtomicFile::ownerOf(id);
    EXPECT_EQ(owner.state, GetParam().state);
    EXPECT_EQ(owner.known, QString(GetParam().known));
}

const QString kOtherMachine = QStringLiteral("0123456789abcdef");
const QString kOtherBoot = QStringLiteral("fedcba9876543210");

QString idOf(const ProcessPlace& place, pid_t pid, qulonglong startTime)
{
    return QStringLiteral("Ab12Cd34.") + AtomicFile::ownerTag(place, pid, startTime);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, OwnerOfId,
    testing::Values(
        OwnerCase{"this_process", [](const ProcessPlace&, pid_t, qulonglong) { return AtomicFile::newOwnedId(); },
                  Owner::State::Running, ""},
        OwnerCase{"ended_process",
                  [](const ProcessPlace& here, pid_t, qulonglong startTime) { return idOf(here, endedProcess(), startTime); },
                  Owner::State::Ended, ""},
        OwnerCase{"ended_process_under_another_host_name_in_this_boot",
                  [](const ProcessPlace& here, pid_t, qulonglong startTime) {
                      return idOf({kOtherMachine, here.boot, here.space}, endedProcess(), startTime);
                  },
                  Owner::State::Ended, ""},
        OwnerCase{"running_process_under_another_host_name_in_this_boot",
                  [](const ProcessPlace& here, pid_t self, qulonglong startTime) {
                      return idOf({kOtherMachine, here.boot, here.space}, self, startTime);
                  },
                  Owner::State::Running, ""},
        OwnerCase{"process_id_taken_again_by_a_later_process",
                  [](const ProcessPlace& here, pid_t self, qulonglong startTime) { return idOf(here, self, startTime + 1); },
                  Owner::State::Ended, ""},
        OwnerCase{"earlier_boot_of_this_machine",
                  [](const ProcessPlace& here, pid_t self, qulonglong startTime) {
                      return idOf({here.machine, kOtherBoot, here.space}, self, startTime);
                  },
                  Owner::State::Ended, ""},
        OwnerCase{"another_machine",
                  [](const ProcessPlace& here, pid_t, qulonglong) { return idOf({kOtherMachine, kOtherBoot, here.space}, 4242, 7); },
                  Owner::State::Unknown, "process 4242 on another machine"},
        OwnerCase{"another_process_id_namespace_of_this_boot",
                  [](const ProcessPlace& here, pid_t, qulonglong) { return idOf({here.machine, here.boot, here.space + "0"}, 4242, 7); },
                  Owner::State::Unknown, "process 4242 in another process-id namespace (container) of this machine"},
        OwnerCase{"no_process_named", [](const ProcessPlace&, pid_t, qulonglong) { return QStringLiteral("Ended001"); },
                  Owner::State::Unknown, "a copy of the program that did not name its process"}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

TEST(OwnedIdTest, NamesNothingButAnIdAndItsProcess)
{
    const QString id = AtomicFile::newOwnedId();
    EXPECT_EQ(AtomicFile::processOf(id), id.mid(9));
    EXPECT_NE(AtomicFile::newOwnedId(), id);
    EXPECT_EQ(AtomicFile::processOf(QStringLiteral("Ended001")), QStringLiteral("Ended001"));
    for (const char* notAnId : {"", "Ended01", "../../etc", "Ended001.", "Ended001.x", "Ended001/../x"})
        EXPECT_FALSE(AtomicFile::isOwnedId(QString::fromLatin1(notAnId))) << notAnId;
}

}  // namespace
