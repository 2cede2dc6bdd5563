// Build step: writes the catalogue the command line compiles in (see tools/toolcatalogue.h) as a
// C++ source holding the bytes of every family's descriptors.
#include "tools/toolcatalogue.h"
#include "tools/toolfamilies.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

int main(int argc, char **argv) {
    // Exactly one argument, the output path, is accepted; anything else exits with status 2.
    if (argc != 2) {
        QTextStream(stderr) << "usage: tobrix-catalogue OUTPUT.cpp\n";
        return 2;
    }
    const QByteArray bytes = ToolCatalogue::write(ToolFamilies::descriptors());
    QByteArray source = "// Written by tobrix-catalogue at build time.\n"
                        "#include <cstddef>\n\n"
                        "namespace ToolCatalogue {\n"
                        "extern const unsigned char kBuiltIn[];\n"
                        "extern const std::size_t kBuiltInSize;\n"
                        "const unsigned char kBuiltIn[] = {";
    // Each byte becomes a decimal literal, 24 to a line: byte 0 opens the first line and byte 24
    // the second.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        source += (i % 24 == 0 ? "\n    " : " ") + QByteArray::number(uchar(bytes.at(i))) + ',';
    source += "\n};\nconst std::size_t kBuiltInSize = " + QByteArray::number(bytes.size()) + ";\n}\n";
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // step leaves no half-written source.
    QSaveFile out(QFile::decodeName(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(source) != source.size() || !out.commit()) {
        QTextStream(stderr) << "tobrix-catalogue: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
