#pragma once

// The main window's mission choice, as the mission windows ask for it.
class MissionChoice {
public:
    virtual ~MissionChoice() = default;
    // True when a mission is chosen and ScenariosRS stands on its record; a chosen mission that is
    // gone from the table is reported first.
    virtual bool ActivateCurrentMissionRecord() = 0;
};
