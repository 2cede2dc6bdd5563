#pragma once

#include "pdfengine.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

// Signing PDFs, in the PDF engine module beside the engine (see pdfengine.h): a visible mark
// drawn on a page with qpdf, and a digital signature made by Poppler with a certificate imported
// from a PKCS#12 file into an NSS database of the application's own. Both are incremental
// updates: the original bytes stay as they are, the change is appended after them. Only Qt value
// types cross the boundary; failures come back as French texts, never as exceptions.
namespace PdfSigning {

// What is drawn: lines of text in Helvetica under an optional picture,
// in the box `rect` of the page `page` (0-based). `rect` is in points on the page as it is shown
// (its rotation applied), from its top-left corner.
struct Mark {
    int page = 0;
    QRectF rect;
    QImage image;     // with its transparency; null for text only
    QRectF imageRect; // inside `rect`, same coordinates
    struct Line {
        QByteArray winAnsi; // the text in WinAnsi encoding
        double size = 12;
        QPointF baseline; // start of the line's baseline, same coordinates as `rect`
        double grey = 0;  // 0 black … 1 white
    };
    QList<Line> lines;
};

// A certificate with its private key, imported for one signing.
struct Certificate {
    QString nickname;   // the name the database knows it by
    QString commonName; // the subject's common name, else its whole name
    QDateTime notAfter;
};

enum class ImportStatus { ok, notPkcs12, badPassword, noKey, failed };

// The digital signature's settings. `rect` as for a Mark; an empty rect signs without a visible
// field.
struct Signature {
    QString nickname;
    int page = 0;
    QRectF rect;
    QString leftText;
    QString text;
    QString reason;
    QString location;
    // The page shows the signature already (drawn as a Mark): the field has no frame, no
    // background and no text of its own.
    bool frameOnly = false;
};

class Signer {
public:
    virtual ~Signer() = default;
    // The page count and the size in points of page `page` as shown (-1: the last), with
    // `status` telling how the file opened; -1 when it cannot be read.
    virtual int pageSize(const QString &path, int page, QSizeF *size, PdfEngine::OpenStatus *status) = 0;
    // Appends `mark` to `in` as an incremental update, written at `out` (claimed by the caller,
    // overwritten). A file qpdf had to repair to read is written whole instead.
    virtual bool addMark(const QString &in, const QString &out, const Mark &mark, PdfEngine::Failure *error) = 0;
    // Opens the application's signing database in `folder` (created when missing). Until it is
    // closed, the process keeps it: the first call fixes the folder.
    virtual bool openDatabase(const QString &folder, PdfEngine::Failure *error) = 0;
    // Imports the certificate and key of the PKCS#12 data `p12` protected by `password`.
    virtual ImportStatus importPkcs12(const QByteArray &p12, const QString &password, Certificate *certificate,
                                      PdfEngine::Failure *error) = 0;
    // Removes an imported certificate and its key from the database.
    virtual void forget(const Certificate &certificate) = 0;
    // Signs `in` into `out` (claimed by the caller, overwritten).
    virtual bool sign(const QString &in, const QString &out, const Signature &signature, PdfEngine::Failure *error) = 0;
};

using Factory = Signer *(*)();
inline constexpr char kFactoryName[] = "tobrix_pdf_signer";

} // namespace PdfSigning
