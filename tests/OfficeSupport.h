#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What tests of documents and printing share: the shipped template, reading a package, and
// LibreOffice and print-spooler stand-ins found through PATH.

// The score-sheet template in the program folder.
QString shippedTemplate();

// A file of tests/fixtures in the source tree.
QString testFixture(const QString& relativePath);

// The bytes of one part of an OOXML package; empty when there is no such part.
QByteArray readPackagePart(const QString& packagePath, const char* partName);
int packagePartCount(const QString& packagePath, const QString& namePrefix);
// Copies a package, replacing `from` with `to` in one of its parts.
void copyPackageReplacing(const QString& source, const QString& target, const char* partName,
                          const QByteArray& from, const QByteArray& to);
// Copies a package with new content for one of its parts.
void copyPackageWithPart(const QString& source, const QString& target, const char* partName,
                         const QByteArray& content);

QString officeProgramOnPath();

// Converts the document to PDF with LibreOffice and expects a PDF of at least one page; skips the
// test when LibreOffice is not on PATH.
void expectOpensInOffice(const QString& documentPath);

// PATH is only `folder` (created) while this lives.
class ScopedSearchPath {
public:
    explicit ScopedSearchPath(const QString& folder, bool keepSystemPath = false);
    ~ScopedSearchPath();
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

private:
    QByteArray previous_;
};

// An lp in `folder`, put first on PATH, that keeps every file it is given.
class FakeSpooler {
public:
    explicit FakeSpooler(const QString& folder);
    // The files it was given, in the order it was given them.
    QList<QByteArray> jobs() const;
    // From now on lp fails as it does without a default printer.
    void failNextJobs();

private:
    QString folder_;
    ScopedSearchPath path_;
};

// A LibreOffice in `folder`, put first on PATH: "--convert-to pdf --outdir <dir> <files>" writes
// for each file, in order and `secondsPerFile` apart, <dir>/<base name>.pdf holding "%PDF-stand-in"
// on a line and then the file's bytes, and reports it as LibreOffice does. Like LibreOffice, the
// program started leaves the work to a child of its own, which goes on when its output is gone.
// It counts its runs and the copies it wrote.
class FakeOffice {
public:
    explicit FakeOffice(const QString& folder, double secondsPerFile = 0);
    int runs() const;
    int renderedCount() const;
    // Whether a process of this stand-in still runs.
    bool working() const;
    // The document a rendered copy was made from.
    static QByteArray renderedDocument(const QByteArray& rendered);

private:
    QString folder_;
    ScopedSearchPath path_;
};
