// The PDF engine module: Poppler for reading and drawing, qpdf for writing. Opened by PDFTools
// the first time a PDF tool runs (see tools/pdfengine.h).
#include "tools/pdfengine.h"

#include <poppler-qt6.h>

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <string>
#include <vector>

namespace {

using namespace PdfEngine;

// A page is never drawn larger than this many pixels (the image tools' bound): a huge media box
// at scale 2 would otherwise ask for gigabytes.
constexpr qint64 kMaxRenderPixels = 250'000'000;

void quiet(const QString &, const QVariant &) {}

class PopplerDocument final : public Document {
public:
    explicit PopplerDocument(std::unique_ptr<Poppler::Document> doc) : m_doc(std::move(doc)) {
        m_doc->setRenderHint(Poppler::Document::Antialiasing, true);
        m_doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
        m_doc->setPaperColor(Qt::white);
    }

    int pageCount() const override { return m_doc->numPages(); }

    QSizeF pageSize(int index) const override {
        const std::unique_ptr<Poppler::Page> page(m_doc->page(index));
        return page ? page->pageSizeF() : QSizeF();
    }

    QImage render(int index, double scale) const override {
        const std::unique_ptr<Poppler::Page> page(m_doc->page(index));
        if (!page)
            return {};
        const QSizeF size = page->pageSizeF() * scale;
        if (size.isEmpty() || qint64(size.width()) * qint64(size.height()) > kMaxRenderPixels)
            return {};
        const QImage image = page->renderToImage(72.0 * scale, 72.0 * scale);
        // Drawn on the white paper colour: every pixel is opaque already.
        return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
    }

    QString text(int index) const override {
        const std::unique_ptr<Poppler::Page> page(m_doc->page(index));
        return page ? page->text(QRectF()) : QString();
    }

private:
    std::unique_ptr<Poppler::Document> m_doc;
};

std::string local(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// Opens `path` with qpdf, warnings kept off standard error; nothing when it cannot be read.
std::unique_ptr<QPDF> openQpdf(const QString &path, OpenStatus *status) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        pdf->processFile(local(path).c_str());
        // Reading the page tree is where a damaged file usually gives up.
        QPDFPageDocumentHelper(*pdf).getAllPages();
    } catch (const QPDFExc &e) {
        *status = e.getErrorCode() == qpdf_e_password ? OpenStatus::locked : OpenStatus::unreadable;
        return nullptr;
    } catch (const std::exception &) {
        *status = OpenStatus::unreadable;
        return nullptr;
    }
    *status = OpenStatus::ok;
    return pdf;
}

void write(QPDF &pdf, const QString &out) {
    // The writer keeps the name's pointer and opens the file only in write(): the name must live
    // as long as the writer.
    const std::string name = local(out);
    QPDFWriter writer(pdf, name.c_str());
    writer.setStreamDataMode(qpdf_s_compress); // pictures without a filter of their own get Flate
    writer.write();
}

QString failure(const std::exception &e) {
    return QString::fromLocal8Bit(e.what());
}

QPDFObjectHandle name(const char *n) {
    return QPDFObjectHandle::newName(n);
}

QPDFObjectHandle integer(qint64 v) {
    return QPDFObjectHandle::newInteger(v);
}

// The picture's pixels as an image XObject: the JPEG data as they are, else 8-bit samples that
// the writer compresses without loss, with a soft mask for transparency.
QPDFObjectHandle imageObject(QPDF &pdf, const ImagePage &page) {
    QPDFObjectHandle stream = pdf.newStream();
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", name("/XObject"));
    dict.replaceKey("/Subtype", name("/Image"));
    dict.replaceKey("/BitsPerComponent", integer(8));
    if (!page.jpeg.isEmpty()) {
        dict.replaceKey("/Width", integer(page.jpegWidth));
        dict.replaceKey("/Height", integer(page.jpegHeight));
        dict.replaceKey("/ColorSpace", name(page.jpegComponents == 1   ? "/DeviceGray"
                                            : page.jpegComponents == 4 ? "/DeviceCMYK"
                                                                       : "/DeviceRGB"));
        if (page.jpegComponents == 4 && page.jpegInverted)
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        stream.replaceStreamData(page.jpeg.toStdString(), name("/DCTDecode"), QPDFObjectHandle::newNull());
        return stream;
    }
    const bool grey = page.image.isGrayscale() && !page.image.hasAlphaChannel();
    const QImage pixels = page.image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const int rowBytes = pixels.width() * (grey ? 1 : 3);
    std::string samples;
    samples.reserve(size_t(rowBytes) * size_t(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y)
        samples.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), size_t(rowBytes));
    dict.replaceKey("/Width", integer(pixels.width()));
    dict.replaceKey("/Height", integer(pixels.height()));
    dict.replaceKey("/ColorSpace", name(grey ? "/DeviceGray" : "/DeviceRGB"));
    stream.replaceStreamData(samples, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    if (page.image.hasAlphaChannel()) {
        const QImage argb = page.image.convertToFormat(QImage::Format_ARGB32);
        std::string alpha;
        alpha.reserve(size_t(argb.width()) * size_t(argb.height()));
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                alpha.push_back(char(qAlpha(line[x])));
        }
        QPDFObjectHandle mask = pdf.newStream();
        QPDFObjectHandle maskDict = mask.getDict();
        maskDict.replaceKey("/Type", name("/XObject"));
        maskDict.replaceKey("/Subtype", name("/Image"));
        maskDict.replaceKey("/Width", integer(argb.width()));
        maskDict.replaceKey("/Height", integer(argb.height()));
        maskDict.replaceKey("/BitsPerComponent", integer(8));
        maskDict.replaceKey("/ColorSpace", name("/DeviceGray"));
        mask.replaceStreamData(alpha, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        dict.replaceKey("/SMask", mask);
    }
    return stream;
}

QString number(double v) {
    return QString::number(v, 'f', 4);
}

QPDFPageObjectHelper imagePage(QPDF &pdf, const ImagePage &page) {
    const QTransform &m = page.placement;
    const QString content =
        QStringLiteral("q %1 %2 %3 %4 %5 %6 cm /Im0 Do Q\n")
            .arg(number(m.m11()), number(m.m12()), number(m.m21()), number(m.m22()), number(m.dx()), number(m.dy()));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", imageObject(pdf, page));
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("/Page"));
    dict.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                     QPDFObjectHandle::Rectangle(0, 0, page.pageSize.width(), page.pageSize.height())));
    dict.replaceKey("/Resources", resources);
    dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.toStdString()));
    return QPDFPageObjectHelper(pdf.makeIndirectObject(dict));
}

class QpdfPopplerEngine final : public Engine {
public:
    QpdfPopplerEngine() { Poppler::setDebugErrorFunction(quiet, QVariant()); }

    std::unique_ptr<Document> open(const QString &path, OpenStatus *status) override {
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
        if (!doc) {
            // Poppler cannot tell a damaged file from an encrypted one whose password is wrong.
            OpenStatus qpdfStatus = OpenStatus::unreadable;
            openQpdf(path, &qpdfStatus);
            *status = qpdfStatus == OpenStatus::locked ? OpenStatus::locked : OpenStatus::unreadable;
            return nullptr;
        }
        if (doc->isLocked()) {
            *status = OpenStatus::locked;
            return nullptr;
        }
        *status = OpenStatus::ok;
        return std::make_unique<PopplerDocument>(std::move(doc));
    }

    int pageCount(const QString &path, OpenStatus *status) override {
        const auto pdf = openQpdf(path, status);
        return pdf ? int(QPDFPageDocumentHelper(*pdf).getAllPages().size()) : -1;
    }

    int assemble(const QList<PageSource> &sources, const QString &out, const Control &control,
                 QList<OpenStatus> *statuses, QString *error) override {
        try {
            QPDF result;
            result.emptyPDF();
            QPDFPageDocumentHelper target(result);
            // The sources stay open until the result is written: it refers to their objects.
            std::vector<std::unique_ptr<QPDF>> open;
            int written = 0;
            for (qsizetype s = 0; s < sources.size(); ++s) {
                OpenStatus status;
                auto pdf = openQpdf(sources[s].path, &status);
                statuses->append(status);
                if (!pdf)
                    continue;
                const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
                QList<int> wanted = sources[s].pages;
                if (wanted.isEmpty())
                    for (size_t i = 0; i < pages.size(); ++i)
                        wanted << int(i);
                for (int index : wanted) {
                    if (control.stop())
                        return -1;
                    if (index < 0 || size_t(index) >= pages.size())
                        continue;
                    target.addPage(pages[size_t(index)], false);
                    ++written;
                }
                open.push_back(std::move(pdf));
                control.progress(0.8 * double(s + 1) / double(sources.size()));
            }
            if (written == 0)
                return 0;
            write(result, out);
            control.progress(1.0);
            return written;
        } catch (const std::exception &e) {
            *error = failure(e);
            return -1;
        }
    }

    int split(const QString &in, const std::function<QString(int)> &pathFor, const Control &control,
              QString *error) override {
        OpenStatus status;
        const auto pdf = openQpdf(in, &status);
        if (!pdf) {
            *error = QStringLiteral("unreadable");
            return -1;
        }
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        int written = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (control.stop())
                return -1;
            try {
                QPDF single;
                single.emptyPDF();
                QPDFPageDocumentHelper(single).addPage(pages[i], false);
                write(single, pathFor(int(i) + 1));
                ++written;
            } catch (const std::exception &) {
                // A page that cannot be copied or written is left out.
            }
            control.progress(double(i + 1) / double(pages.size()));
        }
        return written;
    }

    bool protect(const QString &in, const QString &out, const QString &password, QString *error) override {
        OpenStatus status;
        const auto pdf = openQpdf(in, &status);
        if (!pdf) {
            *error = QStringLiteral("unreadable");
            return false;
        }
        try {
            const std::string secret = password.toStdString();
            const std::string name = local(out); // kept by the writer until write()
            QPDFWriter writer(*pdf, name.c_str());
            writer.setR6EncryptionParameters(secret.c_str(), secret.c_str(), true, true, true, true, true, true,
                                             qpdf_r3p_full, true);
            writer.write();
            return true;
        } catch (const std::exception &e) {
            *error = failure(e);
            return false;
        }
    }

    int writeImages(const QList<ImagePage> &pages, const QString &out, const Control &control,
                    QString *error) override {
        try {
            QPDF result;
            result.emptyPDF();
            QPDFPageDocumentHelper target(result);
            for (qsizetype i = 0; i < pages.size(); ++i) {
                if (control.stop())
                    return -1;
                target.addPage(imagePage(result, pages[i]), false);
            }
            if (pages.isEmpty())
                return 0;
            write(result, out);
            return int(pages.size());
        } catch (const std::exception &e) {
            *error = failure(e);
            return -1;
        }
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) PdfEngine::Engine *tobrix_pdf_engine() {
    return new QpdfPopplerEngine;
}
