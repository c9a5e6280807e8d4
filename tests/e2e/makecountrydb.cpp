// Writes a country database in the MaxMind DB format for the black-box tests,
// gzip-compressed as the monthly download comes.
//   e2e_makecountrydb <out.mmdb.gz> <build epoch> <network>=<code>...

#include <cstdio>
#include <cstdlib>

#include <QFile>
#include <QString>

#include "core/gzip.h"
#include "support/mmdbwriter.h"

int main(int argc, char *argv[])
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <out.mmdb.gz> <build epoch> <network>=<code>...\n", argv[0]);
        return 2;
    }

    MmdbWriter writer;
    writer.setBuildEpoch(std::strtoull(argv[2], nullptr, 10));
    for (int i = 3; i < argc; ++i)
    {
        const QString entry = QString::fromLocal8Bit(argv[i]);
        writer.insertCountry(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }

    QFile out {QString::fromLocal8Bit(argv[1])};
    if (!out.open(QIODevice::WriteOnly) || (out.write(Utils::Gzip::compress(writer.build())) < 0))
        return 1;
    return 0;
}
