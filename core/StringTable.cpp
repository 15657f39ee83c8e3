#include "core/StringTable.h"

#include <optional>

namespace {

struct Entry {
    int id;
    const char* english;
    const char* simplifiedChinese;
};

constexpr Entry kEntries[] = {
    {101, "Could not locate selected Mission in Mission Database", "无法在任务数据库中找到选定的任务"},
    {102, "Mission Database Error", "任务数据库错误"},
    {103, "Rank", "排名"},
    {104, "Player", "玩家编号"},
    {105, "Soldiering", "军人评分"},
    {106, "Accuracy", "准确度"},
    {107, "Damage", "伤害"},
    {108, "Shots Fired", "发射子弹数"},
    {109, "W.I.A.", "W.I.A."},
    {110, "K.I.A.", "K.I.A."},
    {111, "Ammo Adds", "加弹药数"},
    {112, "Rank", "排名"},
    {113, "Team", "队"},
    {114, "Red", "红"},
    {115, "Blue", "蓝"},
    {116, "Yellow", "黄"},
    {117, "Could not start Microsoft Word - score printing is disabled.", "无法启动 Microsoft Word - 分数打印功能被关闭."},
    {118, "Microsoft Word Error", "Microsoft Word 错误"},
    {119, "None", "无"},
    {120, "Free For All", "所有人无限制"},
    {121, "Communications port could not be opened. Please select a valid port and press OK, or press Cancel to proceed with communications disabled.", "无法打开通讯口（串口）. 请选择有效的端口并按OK, 或者按 Cancel 继续程序关闭通讯口."},
    {122, "Comm Port Error", "通讯端口错误"},
    {123, "This will delete all Player Score. Are you sure?", "此操作将删除所有玩家分数. 你确认吗?"},
    {124, "Confirm Clear", "确认清楚"},
    {126, "Error", "错误"},
    {129, "N/A", "不可用"},
    {130, "Printing completed.", "打印完成"},
    {131, "Print Status", "打印状态"},
    {132, "Score Sheet is missing bookmark(s). Unable to print.", "分数表缺少标签. 无法打印"},
    {133, "Print Error", "打印错误"},
    {134, "Run Time", "运行时"},
    {135, "Admin Kills", "管理员杀死"},
    {136, "Administration Data", "管理数据"},
    {137, "Close", "关闭"},
    {138, "Enter new mission name", "输入新任务名"},
    {139, "New Mission", "新任务"},
    {140, "OK", "OK"},
    {141, "Cancel", "Cancel"},
    {142, "Mission Results", "任务结果"},
    {143, "Team A Objectives", "A 队目标"},
    {144, "Team B Objectives", "B 队目标"},
    {145, "Team C Objectives", "C 队目标"},
    {146, "Primary Completed", "第一位完成"},
    {147, "Secondary Completed", "第二位完成"},
    {148, "Hold the mouse over an objective to  see a description of what the objective is.", "在目标上按下鼠标左键查看目标的描述。"},
    {149, "Select sheets to print", "选择表格打印"},
    {150, "Output", "输出"},
    {151, "Options", "选项"},
    {152, "Print score sheets for active players", "打印现有玩家的分数表格"},
    {153, "Print all score sheets", "打印所有分数表格"},
    {154, "Print sheets for Team", "打印队伍表格"},
    {155, "Print sheet for Player", "打印玩家表格"},
    {156, "Output to Printer", "输出到打印机"},
    {157, "Output to Files", "输出到文件"},
    {158, "Hide Rank", "隐藏排名"},
    {159, "Print Options", "打印选项"},
    {160, "Settings", "设置"},
    {161, "Communications Port", "通讯端口"},
    {162, "Save and Exit", "存储并退出"},
    {163, "Soldiering Calculation", "军人分数计算"},
    {164, "Soldiering Points Allocated Per Point of Item", "军人分数分配规则"},
    {165, "Total Damage", "总伤害"},
    {166, "Deaths", "重生"},
    {167, "Heals", "治愈"},
    {168, "Ammo Adds", "加弹药数"},
    {169, "These values determine how the value of Soldiering is calculated.  For every point of each quantity listed on the left, the number inside the corresponding box will be multiplied by the count of that quantity and then added to the soldiering value. ", "这些数值决定了如何计算军人分数.  左边列出的每一项, 对应框内的数值将被加入到军人分数里。"},
    {170, "For example, if you put a value of 5 in for Total damage, and the player got 100 points of Total Damage, then the Soldiering value will be increased by a value of 500 (which is 5 X 100.)", "比如，如果你设置总伤害对应的数值为 5, 那么当玩家得到100点总伤害时，他的军人分数将增加500（5*100）."},
    {171, "Use positive values for rewards, and negative values for penalties.", "用正数表示奖励，用负数表示惩罚。"},
    {172, "Upload Progress", "上传进度"},
    {173, "This will delete the current Mission. Are you sure?", "此操作将删除当前任务，确定吗？"},
    {175, "Mission Description is too long, maximum is 1000 characters. Save aborted.", "任务描述过长, 最多500字. 存储已放弃."},
    {176, "Entry Error", "重试出错"},
    {177, "Mission Description cannot be empty. Save aborted.", "任务描述不可以空置。存储已放弃"},
    {178, "A Mission Objective is too long, maximum is 255 characters. Save aborted.", "任务目标过长，最大127个字。存储已放弃"},
    {179, "Mission Saved", "任务已存储"},
    {180, "Mission Setup", "任务设置"},
    {181, "Data is not saved! Save it now?", "数据每有存盘，现在存盘吗？"},
    {182, "Exit without Save", "不存盘退出"},
    {183, "Mission Selection", "任务选择"},
    {184, "Mission Details", "任务细节"},
    {185, "New", "新建"},
    {186, "Edit", "编辑"},
    {187, "Save", "存储"},
    {188, "Delete", "删除"},
    {189, "Penalties", "惩罚"},
    {190, "Respawn", "重生"},
    {191, "Heal", "治愈"},
    {192, "Primary  Objective", "主要目标"},
    {193, "Victory points", "胜利点"},
    {194, "Secondary Objective", "次要目标"},
    {195, "General", "普通"},
    {196, "Game Duration", "游戏持续时间"},
    {197, "Team Ratio", "队伍比例"},
    {198, "Team A", "A 队"},
    {199, "Team B", "B 队"},
    {200, "Team C", "C 队"},
    {201, "Team Rank", "队伍排名"},
    {202, "Active Mission", "激活的任务"},
    {203, "Player Rank", "玩家排名"},
    {204, "Games", "Games"},
    {205, "Load Game", "Laod game"},
    {206, "Save Game", "Save Game"},
    {207, "Clear Game", "Clear Game"},
    {208, "Print Score Sheets", "打印分数"},
    {209, "Admin Data", "管理数据"},
    {210, "Exit", "退出"},
    {211, "Missions", "任务"},
    {212, "Set Mission Results", "设置任务结果"},
    {213, "Setup Missions", "任务设置"},
    {214, "Settings", "设置"},
    {215, "Communications Port", "通讯端口"},
    {216, "Soldiering Calculation", "军人分数计算"},
    {217, "Help", "帮助"},
    {218, "About", "关于"},
};

std::optional<StringTable::Language> chosenLanguage;

}  // namespace

namespace StringTable {

Language languageForLocale(const QLocale& locale)
{
    if (locale.language() != QLocale::Chinese)
        return Language::English;
    if (locale.script() == QLocale::SimplifiedHanScript)
        return Language::SimplifiedChinese;
    if (locale.script() == QLocale::TraditionalHanScript)
        return Language::English;
    const auto territory = locale.territory();
    return (territory == QLocale::China || territory == QLocale::Singapore) ? Language::SimplifiedChinese
                                                                            : Language::English;
}

Language currentLanguage()
{
    if (!chosenLanguage)
        chosenLanguage = languageForLocale(QLocale::system());
    return *chosenLanguage;
}

void setLanguage(Language language)
{
    chosenLanguage = language;
}

}  // namespace StringTable

QString LoadResString(int id)
{
    for (const Entry& entry : kEntries) {
        if (entry.id == id) {
            return QString::fromUtf8(StringTable::currentLanguage() == StringTable::Language::SimplifiedChinese
                                         ? entry.simplifiedChinese
                                         : entry.english);
        }
    }
    return {};
}
