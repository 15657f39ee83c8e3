#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

// The small query language that record sets accept: "SELECT * FROM <table> [WHERE <conditions>]"
// and find criteria such as "ID= 5". A condition compares a field ("Name" or "[Name]") with a
// literal ('text' with quotes doubled, or a number) by = or LIKE; conditions join with AND / OR
// and may stand in parentheses. The text is only ever parsed here, never handed to SQLite: the
// record-set layer checks its names against the file and hands its literals over as bound values.
namespace DatabaseQuery {

struct Expression {
    enum class Kind { Compare, And, Or };
    enum class Operator { Equal, Like };

    Kind kind = Kind::Compare;
    // Compare
    QString field;
    Operator op = Operator::Equal;
    QString literal;
    bool literalIsNumber = false;
    // And / Or
    std::vector<Expression> operands;
};

struct Select {
    QString table;
    std::optional<Expression> where;
};

// True when the text starts with the word SELECT (so it is a query, not a table name).
bool looksLikeSelect(const QString& text);

// Both return false with a description in `error` when the text is not in the grammar, or when
// it nests conditions deeper than kMaxNesting or holds more than kMaxConditions comparisons.
inline constexpr int kMaxNesting = 32;
inline constexpr int kMaxConditions = 256;
bool parseSelect(const QString& text, Select& select, QString& error);
bool parseCriteria(const QString& text, Expression& expression, QString& error);

// Every field name the expression mentions, as written (duplicates removed, case-insensitively).
QStringList fieldsOf(const Expression& expression);

// Whether a stored value satisfies a comparison with `literal` (Null satisfies none and is never
// passed). A number equals a literal that reads as the same number; otherwise, and for LIKE, its
// text is compared. Text compares without regard to case.
bool textMatches(Expression::Operator op, QStringView text, QStringView literal);
bool numberMatches(Expression::Operator op, const QVariant& number, QStringView literal);

// LIKE with the program's wildcards: "*" any run, "?" one character; every other character
// (SQL's "%" and "_" included) stands for itself; case is ignored.
bool likeMatches(QStringView text, QStringView pattern);

// A value held as a number (whole or not), as opposed to text, a date or bytes.
bool isNumber(const QVariant& value);

}  // namespace DatabaseQuery
