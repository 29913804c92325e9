#pragma once

// A record field with a read operation of its name and a write operation setName(), as the
// model's small records expose them.
#define ZV_RECORD_FIELD(Type, name, Setter)                                                    \
public:                                                                                        \
    const Type& name() const { return m_##name; }                                              \
    void Setter(const Type& value) { m_##name = value; }                                       \
                                                                                               \
private:                                                                                       \
    Type m_##name{};
