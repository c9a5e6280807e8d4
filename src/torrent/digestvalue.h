#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include <QHashFunctions>
#include <QString>

namespace BitTorrent
{
    // The common representation of the digest types: a handle to one shared,
    // immutable block, so copies cost a reference-count increment. The text
    // form is made on first demand and kept in the block; copies living on
    // other threads may ask for it at the same time, hence the once-flag.
    template <typename Derived, std::size_t N>
    class DigestValue
    {
    public:
        static constexpr std::size_t length = N;
        using Bytes = std::array<std::uint8_t, N>;

        DigestValue()
            : m_block {nullBlock()}
        {
        }

        bool isValid() const
        {
            return m_block->valid;
        }

        // The digest; all zero for an invalid value.
        const Bytes &bytes() const
        {
            return m_block->bytes;
        }

        QString toString() const
        {
            if (!m_block->valid)
                return {};

            std::call_once(m_block->textOnce, [block = m_block.get()]
            {
                const auto *raw = reinterpret_cast<const char *>(block->bytes.data());
                block->text = QString::fromLatin1(QByteArray::fromRawData(raw, N).toHex());
            });
            return m_block->text;
        }

        friend bool operator==(const Derived &left, const Derived &right)
        {
            return left.bytes() == right.bytes();
        }

        friend std::size_t qHash(const Derived &value, const std::size_t seed = 0)
        {
            return qHashBits(value.bytes().data(), N, 0) ^ seed;
        }

    protected:
        // A valid value; `raw` points at N bytes.
        explicit DigestValue(const char *raw)
            : m_block {std::make_shared<Block>()}
        {
            m_block->valid = true;
            std::memcpy(m_block->bytes.data(), raw, N);
        }

    private:
        struct Block
        {
            bool valid = false;
            Bytes bytes {};
            std::once_flag textOnce;
            QString text;
        };

        // Default values are common (empty records, failed parses); they all
        // share one block instead of allocating.
        static std::shared_ptr<Block> nullBlock()
        {
            static const std::shared_ptr<Block> block = std::make_shared<Block>();
            return block;
        }

        std::shared_ptr<Block> m_block;
    };
}
