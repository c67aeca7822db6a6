#pragma once

#include "core/KarstwellError.h"

// A JSON document that does not have the shape its reader expects.
class JsonDecodingError : public KarstwellError
{
public:
    using KarstwellError::KarstwellError;
};
