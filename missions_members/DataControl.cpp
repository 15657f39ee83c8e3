#include "missions_members/DataControl.h"

#include "platform/MsgBox.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace {

// A field's value as the user reads it: dates and numbers in the user's format.
QString displayText(const QVariant& value)
{
    if (value.isNull())
        return {};
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return locale.toString(value.toDateTime(), QLocale::ShortFormat);
    case QMetaType::QDate:
        return locale.toString(value.toDate(), QLocale::ShortFormat);
    case QMetaType::Double:
        return locale.toString(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

}  // namespace

DataControl::DataControl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Data1"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto addButton = [this, layout](const char* caption, const char* name, bool (RecordSet::*move)()) {
        auto* button = new QPushButton(QLatin1String(caption), this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        button->setFixedWidth(36);
        connect(button, &QPushButton::clicked, this, [this, move] { moveByButton(move); });
        layout->addWidget(button);
    };
    addButton("|<", "MoveFirst", &RecordSet::MoveFirst);
    addButton("<", "MovePrevious", &RecordSet::MovePrevious);
    addButton(">", "MoveNext", &RecordSet::MoveNext);
    addButton(">|", "MoveLast", &RecordSet::MoveLast);
    layout->addStretch();
}

QDate DataControl::noDate()
{
    return QDate(1752, 9, 14);
}

void DataControl::setDatabaseName(const QString& path)
{
    if (path != databaseName_)
        database_.close();
    databaseName_ = path;
}

void DataControl::setRecordSource(const QString& query)
{
    recordSource_ = query;
}

bool DataControl::Refresh()
{
    UpdateRecord();
    if (!database_.isOpen() && !database_.open(databaseName_)) {
        records_ = RecordSet();
        UpdateControls();
        MsgBox::show(database_.lastError(), MsgBox::Buttons::Ok, MsgBox::Icon::Critical);
        return false;
    }
    RecordSet rows = database_.openRecordSet(recordSource_);
    if (!rows.isValid()) {
        MsgBox::show(QStringLiteral("The members could not be read: %1").arg(rows.lastError()), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation);
        return false;
    }
    records_ = rows;
    records_.MoveFirst();
    UpdateControls();
    return true;
}

void DataControl::bind(QLineEdit* box, const QString& field)
{
    bindings_.push_back(Binding{field, box, nullptr, nullptr, {}, {}});
}

void DataControl::bind(QDateEdit* picker, const QString& field)
{
    picker->setMinimumDate(noDate());
    picker->setSpecialValueText(QStringLiteral(" "));
    bindings_.push_back(Binding{field, nullptr, picker, nullptr, {}, {}});
}

void DataControl::bind(QLabel* label, const QString& field)
{
    bindings_.push_back(Binding{field, nullptr, nullptr, label, {}, {}});
}

void DataControl::MoveFirst()
{
    UpdateRecord();
    records_.MoveFirst();
    UpdateControls();
}

void DataControl::MoveNext()
{
    UpdateRecord();
    records_.MoveNext();
    UpdateControls();
}

void DataControl::MoveLast()
{
    UpdateRecord();
    records_.MoveLast();
    UpdateControls();
}

void DataControl::moveByButton(bool (RecordSet::*move)())
{
    UpdateRecord();
    (records_.*move)();
    if (records_.atEOF())
        records_.MoveLast();
    else if (records_.atBOF())
        records_.MoveFirst();
    UpdateControls();
}

bool DataControl::UpdateRecord()
{
    if (!records_.hasCurrent())
        return true;
    std::vector<std::pair<QString, QVariant>> changes;
    for (const Binding& binding : bindings_) {
        if (binding.box && binding.box->text() != binding.shownText)
            changes.emplace_back(binding.field, binding.box->text());
        if (binding.picker && binding.picker->date() != binding.shownDate)
            changes.emplace_back(binding.field,
                                 binding.picker->date() == noDate() ? QVariant() : QVariant(binding.picker->date()));
    }
    if (changes.empty())
        return true;
    bool stored = records_.Edit();
    for (const auto& [field, value] : changes)
        stored = stored && records_.setValue(field, value);
    stored = stored && records_.Update();
    if (!stored) {
        const QString error = records_.lastError();
        records_.CancelUpdate();
        MsgBox::show(QStringLiteral("The changes could not be stored: %1").arg(error), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation);
        return false;
    }
    for (Binding& binding : bindings_) {
        if (binding.box)
            binding.shownText = binding.box->text();
        if (binding.picker)
            binding.shownDate = binding.picker->date();
    }
    return true;
}

void DataControl::UpdateControls()
{
    const bool current = records_.hasCurrent();
    for (Binding& binding : bindings_) {
        const QVariant value = current ? records_.value(binding.field) : QVariant();
        if (binding.picker) {
            const QDate date = value.isNull() ? noDate() : value.toDate();
            binding.picker->setDate(date.isValid() ? date : noDate());
            binding.shownDate = binding.picker->date();
        } else {
            binding.shownText = displayText(value);
            if (binding.box) {
                binding.box->setText(binding.shownText);
                // A text longer than its box shows its beginning, not its end.
                binding.box->setCursorPosition(0);
            } else {
                binding.label->setText(binding.shownText);
            }
        }
    }
    emit rowShown();
}
