#pragma once

class DataControl;
class QWidget;
class ToolHost;

// Members > Check Membership Button: reads a button and opens the member editor on the member
// who holds it, or says that nobody does.
void showCheckButton(ToolHost& host);

// The member editor's Change ID: reads a button and stores its code in the current member's row;
// a cancelled read changes nothing.
void ChangeMemberID(QWidget* editor, DataControl& data);
