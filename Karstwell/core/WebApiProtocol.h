/*
 * An empty interface whose virtual destructor allows deletion through a base pointer.
 */
#pragma once

class WebApiProtocol
{
public:
    virtual ~WebApiProtocol() = default;
};
