/*
 * Turns .torrent bytes, a .torrent file, a magnet link or a bare info-hash into one value built
 * around libtorrent's add_torrent_params. The static loaders each wrap their engine call in a
 * lambda and pass it to loadWith, which runs it, builds the descriptor and converts exceptions
 * into error text. The constructor puts the parameters behind a shared pointer and, when they
 * carry metadata, copies out the info, date, creator and comment. The getters return these stored
 * values or convert the engine's lists anew on each call.
 */
#include "torrentdescriptor.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/load_torrent.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>

#include "core/io.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The limits for reading .torrent data, read afresh on every load. The
    // size and decoding limits are user settings; only the piece count is
    // fixed.
    lt::load_torrent_limits configuredLoadLimits()
    {
        const Preferences *pref = Preferences::instance();

        lt::load_torrent_limits limits;
        // Compared as 64-bit numbers before the cast: a setting of 3 GiB is capped at 2147483647,
        // where a plain cast to int would wrap to a negative limit.
        limits.max_buffer_size = static_cast<int>(std::min<qint64>(pref->torrentFileSizeLimit(), std::numeric_limits<int>::max()));
        limits.max_pieces = 0x200000;
        limits.max_decode_depth = pref->bdecodeDepthLimit();
        limits.max_decode_tokens = pref->bdecodeTokenLimit();
        return limits;
    }

    // An empty string passes, since no character fails the test; toMagnetUri therefore checks the
    // length first.
    bool consistsOf(const QString &str, bool (*isAllowed)(char16_t))
    {
        for (const QChar c : str)
        {
            if (!isAllowed(c.unicode()))
                return false;
        }
        return true;
    }

    bool isHexDigit(const char16_t c)
    {
        return ((c >= u'0') && (c <= u'9')) || ((c >= u'a') && (c <= u'f')) || ((c >= u'A') && (c <= u'F'));
    }

    // Letters of both cases and the digits 2 to 7; 0, 1, 8 and 9 do not occur in base32.
    bool isBase32Digit(const char16_t c)
    {
        return ((c >= u'2') && (c <= u'7')) || ((c >= u'a') && (c <= u'z')) || ((c >= u'A') && (c <= u'Z'));
    }

    // A bare info-hash becomes a magnet link; anything else goes to the
    // engine as it is.
    QString toMagnetUri(const QString &str)
    {
        // 1220 is the multihash header that btmh links need in front of the digest: 0x12 names
        // SHA-256 and 0x20 is the length, 32 bytes or 64 hex digits.
        if ((str.size() == 64) && consistsOf(str, isHexDigit))
            return u"magnet:?xt=urn:btmh:1220" + str;

        // Both forms hold the same 160-bit hash: 40 hex digits of 4 bits or 32 base32 digits of 5
        // bits.
        if (((str.size() == 40) && consistsOf(str, isHexDigit))
                || ((str.size() == 32) && consistsOf(str, isBase32Digit)))
        {
            return u"magnet:?xt=urn:btih:" + str;
        }

        return str;
    }

    // Reads a .torrent file, but only a regular one: a FIFO would hold the
    // caller in open() until something writes to it, and a device may never
    // end.
    lt::add_torrent_params loadRegularFile(const Path &path, const lt::load_torrent_limits &limits)
    {
        QFile file;
        if (const auto opened = Utils::IO::openRegularFile(file, path); !opened)
            throw std::runtime_error(opened.error().toStdString());
        // The size is checked before the read, so an oversized file is refused without being
        // loaded into memory.
        const qint64 size = file.size();
        if (size > limits.max_buffer_size)
            throw lt::system_error(lt::error_code(lt::errors::metadata_too_large));

        // Reads no more than the size just checked, even if the file grows meanwhile. If it
        // shrank, data.size() below still gives the engine the true length.
        const QByteArray data = file.read(size);
        // read() returns an empty array on failure as well as for an empty file; only error()
        // tells the two apart.
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(file.errorString().toStdString());
        return lt::load_torrent_buffer(lt::span<const char>(data.constData(), data.size()), limits);
    }

    // Both the loader and the descriptor's constructor run inside the try, so a throw from either
    // becomes an error value. A loader may throw only types derived from std::exception, because
    // anything else would leave a noexcept function and end the program. lt::system_error is such
    // a type itself, so its handler has to come first to be reached.
    template <typename Loader>
    nonstd::expected<BitTorrent::TorrentDescriptor, QString> loadWith(Loader &&loader) noexcept
    {
        try
        {
            return BitTorrent::TorrentDescriptor(loader());
        }
        catch (const lt::system_error &err)
        {
            return nonstd::make_unexpected(QString::fromStdString(err.code().message()));
        }
        catch (const std::exception &err)
        {
            return nonstd::make_unexpected(QString::fromLocal8Bit(err.what()));
        }
    }
}

namespace BitTorrent
{
    // Points at empty parameters instead of null, so the getters can dereference without a check.
    TorrentDescriptor::TorrentDescriptor()
        : m_ltAddTorrentParams {std::make_shared<const lt::add_torrent_params>()}
    {
    }

    TorrentDescriptor::TorrentDescriptor(lt::add_torrent_params &&ltAddTorrentParams)
        : m_ltAddTorrentParams {std::make_shared<const lt::add_torrent_params>(std::move(ltAddTorrentParams))}
    {
        const std::shared_ptr<lt::torrent_info> &nativeInfo = m_ltAddTorrentParams->ti;
        // Without usable metadata, as with a plain magnet link, m_info stays empty and the date,
        // creator and comment keep their defaults.
        if (!nativeInfo || (nativeInfo->piece_length() <= 0))
            return;

        // A deep copy: whatever later happens to the parameters' metadata
        // object is not seen through info().
        m_info.emplace(*nativeInfo);

        // The engine reports 0 when the torrent names no creation date; m_creationDate then stays
        // an invalid QDateTime.
        if (const std::time_t creationDate = nativeInfo->creation_date(); creationDate > 0)
            m_creationDate = QDateTime::fromSecsSinceEpoch(creationDate);
        m_creator = QString::fromStdString(nativeInfo->creator());
        m_comment = QString::fromStdString(nativeInfo->comment());
    }

    nonstd::expected<TorrentDescriptor, QString> TorrentDescriptor::load(const QByteArray &data) noexcept
    {
        // Read once, so that the size check and the decoding below work with the same values.
        const lt::load_torrent_limits limits = configuredLoadLimits();
        // The engine checks the size of files it reads but not of buffers it
        // is handed; refuse oversized data the same way, with its text.
        if (data.size() > limits.max_buffer_size)
            return nonstd::make_unexpected(QString::fromStdString(lt::error_code(lt::errors::metadata_too_large).message()));

        return loadWith([&data, &limits]
        {
            return lt::load_torrent_buffer(lt::span<const char>(data.constData(), data.size()), limits);
        });
    }

    nonstd::expected<TorrentDescriptor, QString> TorrentDescriptor::loadFromFile(const Path &path) noexcept
    {
        return loadWith([&path]
        {
            return loadRegularFile(path, configuredLoadLimits());
        });
    }

    nonstd::expected<TorrentDescriptor, QString> TorrentDescriptor::parse(const QString &str) noexcept
    {
        return loadWith([&str]
        {
            // This overload reports errors through the code and does not throw, so the code is
            // rethrown for loadWith to turn into text.
            lt::error_code ec;
            lt::add_torrent_params params = lt::parse_magnet_uri(toMagnetUri(str).toStdString(), ec);
            if (ec)
                throw lt::system_error(ec);
            return params;
        });
    }

    // Taken from the parameters and not from info(), so it is also there for a magnet link without
    // metadata.
    InfoHash TorrentDescriptor::infoHash() const
    {
        return m_ltAddTorrentParams->info_hashes;
    }

    const std::optional<TorrentInfo> &TorrentDescriptor::info() const
    {
        return m_info;
    }

    // The reference stays valid while any copy of this descriptor lives, as copies share the
    // parameters. A caller that wants to change them has to copy them first.
    const lt::add_torrent_params &TorrentDescriptor::ltAddTorrentParams() const
    {
        return *m_ltAddTorrentParams;
    }

    QList<TrackerEntry> TorrentDescriptor::trackers() const
    {
        const std::vector<std::string> &urls = m_ltAddTorrentParams->trackers;
        const std::vector<int> &tiers = m_ltAddTorrentParams->tracker_tiers;

        QList<TrackerEntry> entries;
        entries.reserve(static_cast<qsizetype>(urls.size()));
        for (std::size_t i = 0; i < urls.size(); ++i)
        {
            // The engine's loaders always fill both lists alike; a hand-made
            // shorter tier list leaves the rest at tier 0.
            const int tier = (i < tiers.size()) ? tiers[i] : 0;
            entries.append({.url = QString::fromStdString(urls[i]), .tier = tier});
        }
        return entries;
    }

    // One entry per engine URL, in the same order; text that QUrl cannot parse stays in the list
    // as an invalid QUrl.
    QList<QUrl> TorrentDescriptor::urlSeeds() const
    {
        QList<QUrl> seeds;
        seeds.reserve(static_cast<qsizetype>(m_ltAddTorrentParams->url_seeds.size()));
        for (const std::string &url : m_ltAddTorrentParams->url_seeds)
            seeds.append(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
        return seeds;
    }

    const QDateTime &TorrentDescriptor::creationDate() const
    {
        return m_creationDate;
    }

    const QString &TorrentDescriptor::creator() const
    {
        return m_creator;
    }

    const QString &TorrentDescriptor::comment() const
    {
        return m_comment;
    }
}
