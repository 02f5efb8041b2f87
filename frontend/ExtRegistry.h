// The registry object of the settings load: reads that fall back to a default when the value
// is absent. A value that exists but does not fit the type still raises, as the plain reads
// do. Threads: as TRegistry.
#pragma once

#include "Registry.h"

#include <cstdint>
#include <string>

class TExtRegistry final : public TRegistry {
public:
    std::int32_t ReadIntegerDef(const std::string& name, std::int32_t defaultValue) const {
        return ValueExists(name) ? ReadInteger(name) : defaultValue;
    }
    std::string ReadStringDef(const std::string& name, const std::string& defaultValue) const {
        return ValueExists(name) ? ReadString(name) : defaultValue;
    }
    bool ReadBoolDef(const std::string& name, bool defaultValue) const {
        return ValueExists(name) ? ReadBool(name) : defaultValue;
    }
    double ReadFloatDef(const std::string& name, double defaultValue) const {
        return ValueExists(name) ? ReadFloat(name) : defaultValue;
    }
};
