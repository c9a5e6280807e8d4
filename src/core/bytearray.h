#pragma once

#include <QByteArrayView>
#include <QList>

namespace Utils::ByteArray
{
    // Splits without copying: the views point into the input's buffer and are
    // valid only while it is. A separator at the very end yields no empty last
    // part.
    QList<QByteArrayView> splitToViews(QByteArrayView in, QByteArrayView sep,
                                       Qt::SplitBehavior behavior = Qt::KeepEmptyParts);
}
