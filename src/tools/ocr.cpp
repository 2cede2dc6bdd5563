#include "ocr.h"

#include "core/toolengine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>

namespace Ocr {

namespace {

std::mutex engineLock;
std::unique_ptr<tesseract::TessBaseAPI> engine; // guarded by engineLock

tesseract::TessBaseAPI &loadedEngine() {
    if (engine)
        return *engine;
    // OpenMP threads fight each other on a small machine; one thread per page is 3-5× faster.
    // The variable is only read when the OpenMP runtime starts, hence before the first Init.
    if (!qEnvironmentVariableIsSet("OMP_THREAD_LIMIT"))
        qputenv("OMP_THREAD_LIMIT", "1");
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "fra+eng", tesseract::OEM_DEFAULT) != 0)
        throw ToolError::failed(QStringLiteral(
            "Reconnaissance de texte indisponible : données « fra » et « eng » de Tesseract introuvables."));
    api->SetVariable("debug_file", "/dev/null");
    engine = std::move(api);
    return *engine;
}

} // namespace

QStringList recognize(const QImage &image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB888);
    if (pixels.isNull())
        return {};
    const std::lock_guard lock(engineLock);
    tesseract::TessBaseAPI &api = loadedEngine();
    api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), 3, int(pixels.bytesPerLine()));
    // Without a resolution Tesseract guesses one and says so on stderr; screen and scan text
    // both read well at this value.
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw ToolError::failed(QStringLiteral("La reconnaissance de texte a échoué."));
    }
    QStringList lines;
    {
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            do {
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                const QString line = QString::fromUtf8(text.get()).trimmed();
                if (!line.isEmpty())
                    lines << line;
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api.Clear();
    return lines;
}

} // namespace Ocr
