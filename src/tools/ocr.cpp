#include "ocr.h"

#include "core/dynamiclibrary.h"
#include "core/toolengine.h"

#include <tesseract/capi.h>

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <vector>

namespace Ocr {

namespace {

// Tesseract's C interface, opened at the first recognition: the library and what it links
// (Leptonica, curl, OpenMP...) would otherwise be loaded by every run of the program.
#define TESSERACT_FUNCTIONS(F)                                                                                         \
    F(TessBaseAPICreate)                                                                                               \
    F(TessBaseAPIDelete)                                                                                               \
    F(TessBaseAPIInit3)                                                                                                \
    F(TessBaseAPISetVariable)                                                                                          \
    F(TessBaseAPISetImage)                                                                                             \
    F(TessBaseAPISetSourceResolution)                                                                                  \
    F(TessBaseAPISetPageSegMode)                                                                                       \
    F(TessBaseAPIRecognize)                                                                                            \
    F(TessBaseAPIGetIterator)                                                                                          \
    F(TessBaseAPIClear)                                                                                                \
    F(TessResultIteratorGetUTF8Text)                                                                                   \
    F(TessResultIteratorNext)                                                                                          \
    F(TessResultIteratorDelete)                                                                                        \
    F(TessDeleteText)                                                                                                  \
    F(TessMonitorCreate)                                                                                               \
    F(TessMonitorDelete)                                                                                               \
    F(TessMonitorSetCancelFunc)                                                                                        \
    F(TessMonitorSetCancelThis)                                                                                        \
    F(TessBaseAPIGetDatapath)                                                                                          \
    F(TessPDFRendererCreate)                                                                                           \
    F(TessResultRendererBeginDocument)                                                                                 \
    F(TessResultRendererAddImage)                                                                                      \
    F(TessResultRendererEndDocument)                                                                                   \
    F(TessDeleteResultRenderer)
DYNAMIC_TABLE(Tesseract, TESSERACT_FUNCTIONS)

ToolError unavailable() {
    return ToolError::failed(
        QStringLiteral("Reconnaissance de texte indisponible : données « fra » et « eng » de Tesseract introuvables."));
}

const Tesseract &api() {
    static const Tesseract t = [] {
        Tesseract t;
        t.open("libtesseract.so.5");
        return t;
    }();
    if (!t.loaded)
        throw unavailable();
    return t;
}

// OpenMP threads fight each other on a small machine: one thread per page is 2-5× faster, and
// pages run side by side instead. The runtime reads OMP_THREAD_LIMIT only when it is loaded, and
// it is loaded with the program (Qt Core links it through libb2); the recogniser asks for ten
// threads by name in places, which the thread count setting does not override. No region may be
// active (running on several threads) for the recognising thread instead: every region it opens
// then runs on that thread alone.
void oneOpenMpThread() {
    using SetLevels = void (*)(int);
    static const SetLevels set = [] {
        void *gomp = ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
        return gomp ? reinterpret_cast<SetLevels>(::dlsym(gomp, "omp_set_max_active_levels")) : nullptr;
    }();
    if (set)
        set(0);
}

// Engines take a second to load: they are kept for the life of the process, each used by one
// thread at a time, and a new one is made only when every kept one is busy.
class EnginePool {
public:
    TessBaseAPI *take() {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                TessBaseAPI *e = m_idle.back();
                m_idle.pop_back();
                return e;
            }
        }
        const Tesseract &t = api();
        TessBaseAPI *created = t.TessBaseAPICreate();
        if (!created || t.TessBaseAPIInit3(created, nullptr, "fra+eng") != 0) {
            if (created)
                t.TessBaseAPIDelete(created);
            throw unavailable();
        }
        t.TessBaseAPISetVariable(created, "debug_file", "/dev/null");
        return created;
    }

    void give(TessBaseAPI *engine) {
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(engine);
    }

private:
    std::mutex m_mutex;
    std::vector<TessBaseAPI *> m_idle;
};

EnginePool &pool() {
    static EnginePool p;
    return p;
}

// Hands the engine back to the pool however the recognition ends.
class Borrowed {
public:
    Borrowed() : m_engine(pool().take()) {}
    ~Borrowed() { pool().give(m_engine); }
    Borrowed(const Borrowed &) = delete;
    Borrowed &operator=(const Borrowed &) = delete;
    TessBaseAPI *get() const { return m_engine; }

private:
    TessBaseAPI *m_engine;
};

// Tesseract asks its monitor between words whether to stop: a cancelled run ends mid-page.
bool cancelRequested(void *context, int) {
    return static_cast<const RunContext *>(context)->isCancelled();
}

} // namespace

// Pictures whose longer side is below this are enlarged twice before recognition: screenshots
// set text 9 to 14 pixels high, below the size the recogniser reads best, and on a 640 × 480
// capture it then finds every word instead of nine in ten.
constexpr int kEnlargeBelow = 2000;

// Writes the words of the recognition `e` has just made as a text-only page at `path` (the
// renderer adds ".pdf" to the name it is given).
static bool writeTextLayer(const Tesseract &t, TessBaseAPI *e, const QString &path) {
    QString base = path;
    if (base.endsWith(QStringLiteral(".pdf")))
        base.chop(4);
    const QByteArray name = QFile::encodeName(base);
    const std::unique_ptr<TessResultRenderer, void (*)(TessResultRenderer *)> renderer(
        t.TessPDFRendererCreate(name.constData(), t.TessBaseAPIGetDatapath(e), 1), t.TessDeleteResultRenderer);
    return renderer && t.TessResultRendererBeginDocument(renderer.get(), "") &&
           t.TessResultRendererAddImage(renderer.get(), e) && t.TessResultRendererEndDocument(renderer.get());
}

QStringList recognize(const QImage &image, const RunContext &context, int dpi, const QString &textLayer) {
    QImage source = image;
    if (dpi <= 0 && std::max(image.width(), image.height()) < kEnlargeBelow)
        source = image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    context.checkCancelled();
    // Transparent pixels (a screenshot's rounded corners, a logo) count as the white of a page,
    // not as the black their colour bytes hold.
    QImage pixels(source.size(), QImage::Format_RGB888);
    if (source.isNull() || pixels.isNull())
        return {};
    pixels.fill(Qt::white);
    {
        QPainter painter(&pixels);
        painter.drawImage(QPoint(0, 0), source);
    }
    const Tesseract &t = api();
    oneOpenMpThread();
    const Borrowed borrowed;
    TessBaseAPI *e = borrowed.get();
    // The whole page is laid out (columns, a sidebar, headings apart from the text), as the
    // command line does; the interface's own default reads everything as one block of text,
    // which merges a window's panes and drops the start of lines.
    t.TessBaseAPISetPageSegMode(e, tesseract::PSM_AUTO);
    t.TessBaseAPISetImage(e, pixels.constBits(), pixels.width(), pixels.height(), 3, int(pixels.bytesPerLine()));
    // A rendered page says its resolution; for a picture of unknown resolution Tesseract
    // estimates it from the size of the text (its note about it goes to the debug file).
    if (dpi > 0)
        t.TessBaseAPISetSourceResolution(e, dpi);
    const std::unique_ptr<ETEXT_DESC, void (*)(ETEXT_DESC *)> monitor(t.TessMonitorCreate(), t.TessMonitorDelete);
    t.TessMonitorSetCancelFunc(monitor.get(), cancelRequested);
    t.TessMonitorSetCancelThis(monitor.get(), const_cast<RunContext *>(&context));
    if (t.TessBaseAPIRecognize(e, monitor.get()) != 0 || context.isCancelled()) {
        t.TessBaseAPIClear(e);
        context.checkCancelled();
        throw ToolError::failed(QStringLiteral("La reconnaissance de texte a échoué."));
    }
    QStringList lines;
    if (TessResultIterator *it = t.TessBaseAPIGetIterator(e)) {
        do {
            char *text = t.TessResultIteratorGetUTF8Text(it, tesseract::RIL_TEXTLINE);
            if (!text)
                continue;
            const QString line = QString::fromUtf8(text).trimmed();
            t.TessDeleteText(text);
            if (!line.isEmpty())
                lines << line;
        } while (t.TessResultIteratorNext(it, tesseract::RIL_TEXTLINE));
        t.TessResultIteratorDelete(it);
    }
    if (!textLayer.isEmpty() && !writeTextLayer(t, e, textLayer)) {
        t.TessBaseAPIClear(e);
        throw ToolError::failed(QStringLiteral("Écriture du calque de texte échouée."));
    }
    t.TessBaseAPIClear(e);
    return lines;
}

} // namespace Ocr
