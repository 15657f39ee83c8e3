#pragma once

#include <QDialog>

class QTreeWidget;

// The administration list: every player slot with its run time and admin kills. It only shows;
// the caller deletes it after each opening, so every opening fills it anew.
class AdminData : public QDialog {
    Q_OBJECT

public:
    explicit AdminData(QWidget* parent = nullptr);

    QTreeWidget* list() const { return AdminDataList; }

    void Command1_Click();

private:
    void Form_Load();
    void FillAdminList();

    QTreeWidget* AdminDataList = nullptr;
};
