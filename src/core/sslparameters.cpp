#include "sslparameters.h"

bool BitTorrent::SSLParameters::isValid() const
{
    return !certificate.isNull() && !privateKey.isNull() && !dhParams.isEmpty();
}
