#include "platform/DatabaseQuery.h"

#include <QMetaType>

namespace DatabaseQuery {
namespace {

struct Token {
    enum class Type { Word, BracketName, Text, Number, Symbol, End };
    Type type = Type::End;
    QString text;
};

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool tokenize(const QString& text, std::vector<Token>& tokens, QString& error)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (isWordStart(c)) {
            const qsizetype start = i;
            while (i < n && isWordPart(text.at(i)))
                ++i;
            tokens.push_back({Token::Type::Word, text.mid(start, i - start)});
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && text.at(i + 1).isDigit())) {
            const qsizetype start = i;
            while (i < n && text.at(i).isDigit())
                ++i;
            if (i < n && text.at(i) == u'.') {
                ++i;
                while (i < n && text.at(i).isDigit())
                    ++i;
            }
            tokens.push_back({Token::Type::Number, text.mid(start, i - start)});
        } else if (c == u'[') {
            const qsizetype close = text.indexOf(u']', i + 1);
            if (close < 0 || close == i + 1) {
                error = QStringLiteral("Unclosed or empty field name in '%1'.").arg(text);
                return false;
            }
            tokens.push_back({Token::Type::BracketName, text.mid(i + 1, close - i - 1)});
            i = close + 1;
        } else if (c == u'\'') {
            QString literal;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text.at(i) == u'\'') {
                    if (i + 1 < n && text.at(i + 1) == u'\'') {
                        literal += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                literal += text.at(i++);
            }
            if (!closed) {
                error = QStringLiteral("Unclosed text literal in '%1'.").arg(text);
                return false;
            }
            tokens.push_back({Token::Type::Text, literal});
        } else if (c == u'(' || c == u')' || c == u'=' || c == u'*' || c == u'-' || c == u'+') {
            tokens.push_back({Token::Type::Symbol, QString(c)});
            ++i;
        } else {
            error = QStringLiteral("Unexpected character '%1' in '%2'.").arg(c).arg(text);
            return false;
        }
    }
    tokens.push_back({Token::Type::End, {}});
    return true;
}

class Parser {
public:
    Parser(const QString& text, std::vector<Token> tokens) : text_(text), tokens_(std::move(tokens)) {}

    bool select(Select& result)
    {
        if (!expectWord("SELECT") || !expectSymbol(u'*') || !expectWord("FROM"))
            return false;
        if (!name(result.table))
            return false;
        if (isWord("WHERE")) {
            ++pos_;
            Expression where;
            if (!expression(where))
                return false;
            result.where = std::move(where);
        }
        return atEnd();
    }

    bool criteria(Expression& result) { return expression(result) && atEnd(); }

    const QString& error() const { return error_; }

private:
    const Token& peek() const { return tokens_[pos_]; }

    bool isWord(const char* word) const
    {
        return peek().type == Token::Type::Word && peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    bool isSymbol(QChar symbol) const { return peek().type == Token::Type::Symbol && peek().text == symbol; }

    bool fail()
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("Syntax error in query '%1'.").arg(text_);
        return false;
    }

    bool expectWord(const char* word)
    {
        if (!isWord(word))
            return fail();
        ++pos_;
        return true;
    }

    bool expectSymbol(QChar symbol)
    {
        if (!isSymbol(symbol))
            return fail();
        ++pos_;
        return true;
    }

    bool atEnd() { return peek().type == Token::Type::End || fail(); }

    bool name(QString& result)
    {
        static const QStringList reserved = {"SELECT", "FROM", "WHERE", "AND", "OR", "LIKE"};
        const Token& token = peek();
        if (token.type == Token::Type::BracketName
            || (token.type == Token::Type::Word && !reserved.contains(token.text, Qt::CaseInsensitive))) {
            result = token.text;
            ++pos_;
            return true;
        }
        return fail();
    }

    // OR binds looser than AND, as in SQL.
    bool expression(Expression& result) { return chain(result, Expression::Kind::Or); }

    bool chain(Expression& result, Expression::Kind kind)
    {
        const char* joiner = kind == Expression::Kind::Or ? "OR" : "AND";
        Expression first;
        if (!(kind == Expression::Kind::Or ? chain(first, Expression::Kind::And) : factor(first)))
            return false;
        if (!isWord(joiner)) {
            result = std::move(first);
            return true;
        }
        result = Expression{};
        result.kind = kind;
        result.operands.push_back(std::move(first));
        while (isWord(joiner)) {
            ++pos_;
            Expression next;
            if (!(kind == Expression::Kind::Or ? chain(next, Expression::Kind::And) : factor(next)))
                return false;
            result.operands.push_back(std::move(next));
        }
        return true;
    }

    // Parentheses are the only way down, so counting them bounds the recursion.
    bool factor(Expression& result)
    {
        if (isSymbol(u'(')) {
            if (++nesting_ > kMaxNesting)
                return tooComplex(QStringLiteral("Query nests conditions more than %1 levels deep.").arg(kMaxNesting));
            ++pos_;
            const bool parsed = expression(result) && expectSymbol(u')');
            --nesting_;
            return parsed;
        }
        return comparison(result);
    }

    bool tooComplex(const QString& reason)
    {
        error_ = reason;
        return false;
    }

    bool comparison(Expression& result)
    {
        if (++conditions_ > kMaxConditions)
            return tooComplex(QStringLiteral("Query holds more than %1 conditions.").arg(kMaxConditions));
        result = Expression{};
        if (!name(result.field))
            return false;
        if (isSymbol(u'=')) {
            result.op = Expression::Operator::Equal;
        } else if (isWord("LIKE")) {
            result.op = Expression::Operator::Like;
        } else {
            return fail();
        }
        ++pos_;
        return literal(result);
    }

    bool literal(Expression& result)
    {
        if (peek().type == Token::Type::Text) {
            result.literal = peek().text;
            ++pos_;
            return true;
        }
        QString sign;
        if (isSymbol(u'-') || isSymbol(u'+')) {
            sign = peek().text;
            ++pos_;
        }
        if (peek().type != Token::Type::Number)
            return fail();
        result.literal = sign + peek().text;
        result.literalIsNumber = true;
        ++pos_;
        return true;
    }

    QString text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int nesting_ = 0;
    int conditions_ = 0;
    QString error_;
};

void collectFields(const Expression& expression, QStringList& fields)
{
    if (expression.kind == Expression::Kind::Compare) {
        if (!fields.contains(expression.field, Qt::CaseInsensitive))
            fields.append(expression.field);
        return;
    }
    for (const Expression& operand : expression.operands)
        collectFields(operand, fields);
}

}  // namespace

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool looksLikeSelect(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)
        && (trimmed.size() == 6 || !isWordPart(trimmed.at(6)));
}

bool parseSelect(const QString& text, Select& select, QString& error)
{
    std::vector<Token> tokens;
    if (!tokenize(text, tokens, error))
        return false;
    Parser parser(text, std::move(tokens));
    Select result;
    if (!parser.select(result)) {
        error = parser.error();
        return false;
    }
    select = std::move(result);
    return true;
}

bool parseCriteria(const QString& text, Expression& expression, QString& error)
{
    std::vector<Token> tokens;
    if (!tokenize(text, tokens, error))
        return false;
    Parser parser(text, std::move(tokens));
    Expression result;
    if (!parser.criteria(result)) {
        error = parser.error();
        return false;
    }
    expression = std::move(result);
    return true;
}

QStringList fieldsOf(const Expression& expression)
{
    QStringList fields;
    collectFields(expression, fields);
    return fields;
}

bool textMatches(Expression::Operator op, QStringView text, QStringView literal)
{
    if (op == Expression::Operator::Like)
        return likeMatches(text, literal);
    return text.compare(literal, Qt::CaseInsensitive) == 0;
}

bool numberMatches(Expression::Operator op, const QVariant& number, QStringView literal)
{
    if (op == Expression::Operator::Equal) {
        bool ok = false;
        const double value = literal.trimmed().toDouble(&ok);
        if (ok)
            return number.toDouble() == value;
    }
    return textMatches(op, number.toString(), literal);
}

namespace {

// The UTF-16 units of the code point at `index`: 2 for a surrogate pair, 1 otherwise.
qsizetype unitsAt(QStringView text, qsizetype index)
{
    return text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate() ? 2 : 1;
}

char32_t foldedAt(QStringView text, qsizetype index)
{
    const char32_t codePoint = unitsAt(text, index) == 2 ? QChar::surrogateToUcs4(text[index], text[index + 1])
                                                         : char32_t{text[index].unicode()};
    return QChar::toCaseFolded(codePoint);
}

}  // namespace

bool likeMatches(QStringView text, QStringView pattern)
{
    // Walks code points, folding each as it goes: this runs for every row a search reads.
    qsizetype si = 0;
    qsizetype pi = 0;
    qsizetype starAt = -1;  // pattern position after the last "*"
    qsizetype starText = 0; // text position that "*" has swallowed up to
    while (si < text.size()) {
        const char32_t p = pi < pattern.size() ? foldedAt(pattern, pi) : 0;
        if (pi < pattern.size() && p == U'*') {
            pi += unitsAt(pattern, pi);
            starAt = pi;
            starText = si;
        } else if (pi < pattern.size() && (p == U'?' || p == foldedAt(text, si))) {
            pi += unitsAt(pattern, pi);
            si += unitsAt(text, si);
        } else if (starAt >= 0) {
            // "*" swallows one more character and the rest of the pattern is tried again.
            pi = starAt;
            starText += unitsAt(text, starText);
            si = starText;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi] == u'*')
        ++pi;
    return pi == pattern.size();
}

}  // namespace DatabaseQuery
