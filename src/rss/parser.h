#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUrl>

#include "rss/articlerecord.h"

class QXmlStreamAttributes;
class QXmlStreamReader;

namespace RSS::Private
{
    struct ParsingResult
    {
        // Empty when the document was read.
        QString error;
        // As last seen by this parser, raw text.
        QString lastBuildDate;
        // As last seen by this parser, untrimmed.
        QString title;
        // Article records in reverse document order.
        QList<ArticleRecord> articles;
        // Items or entries left unread past the per-document maximum.
        int skippedArticles = 0;
        // Elements of articles left out past the per-article maximum.
        int skippedElements = 0;
    };

    // Reads RSS 2.0 and Atom documents into article records. It remembers the
    // last build date and title between documents, so that a feed whose build
    // date did not change yields no articles.
    class Parser final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Parser)

    public:
        // Only the first articles of a document are read: a feed lists its
        // latest releases, and a document of countless tiny items must not
        // fill memory or keep the merge busy.
        static constexpr int MaxArticlesPerDocument = 10'000;
        // Elements of an item other than those the program reads itself are
        // kept under their own names, but only while the record, with room
        // held for the fields the program fills itself, stays within this
        // many keys: real feeds carry a dozen or two.
        static constexpr int MaxFieldsPerArticle = 64;

        explicit Parser(const QString &lastBuildDate);

        // Emits finished() exactly once. Relative links of the document are
        // resolved against its address (and the xml:base it gives).
        void parse(const QByteArray &feedData, const QString &documentURL = {});

    signals:
        void finished(const RSS::Private::ParsingResult &result);

    private:
        enum class Format
        {
            Rss,
            Atom
        };

        // The channel of an RSS document or the feed element of an Atom one
        void readChannel(QXmlStreamReader &xml, Format format);
        void readRssItem(QXmlStreamReader &xml);
        void readAtomEntry(QXmlStreamReader &xml);
        // Finishes the record being built and keeps a compact copy of it.
        void acceptArticle();
        // Skips the current item or entry when the document gave enough.
        bool skipPastMaximum(QXmlStreamReader &xml);
        void readOtherElement(QXmlStreamReader &xml, QStringView name);
        // Whether the record, with room for the fields the program fills
        // itself, has room for one more element of another name.
        bool hasRoomForOtherElement();

        QDateTime m_fallbackDateTime;
        // What relative links of the channel or feed are resolved against:
        // the document's address with the channel's or feed's xml:base
        QUrl m_baseURL;
        ParsingResult m_currentResult;
        QSet<QString> m_seenArticleIds;
        // The element names of the current parse, shared by every record;
        // each key views its own value.
        QHash<QStringView, QString> m_elementNames;
        // The record of the item or entry being read; its room is reused.
        ArticleRecord m_article;
        // Of the record's size last looked at: the fields the program fills
        // itself that it does not have yet
        qsizetype m_roomCheckedSize = -1;
        int m_missingOwnFields = 0;
    };
}

Q_DECLARE_METATYPE(RSS::Private::ParsingResult)
