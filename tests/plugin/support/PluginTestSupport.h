#pragma once

// A Lua 5.1 state whose global CallBack collects every text it is given, a registry file in a
// folder of its own, and standard error captured around a call.

#include <lua.hpp>
#include <string>
#include <vector>

namespace QorixPluginTesting {

class ScriptState {
public:
    // withCallBack false: no global CallBack is defined.
    explicit ScriptState(bool withCallBack = true);
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    lua_State* state() const { return L; }
    // Texts CallBack has received, in order.
    std::vector<std::string> texts() const;
    void clearTexts();
    // Runs a chunk; returns "" or the error message.
    std::string run(const std::string& chunk);
    // Runs a chunk that ends in "return <expression>" and gives that value as text (tostring).
    std::string evaluate(const std::string& chunk);

private:
    lua_State* L;
};

// A .reg file in a fresh temporary folder, named by QX_REGISTRY_FILE while the object lives.
class RegistryFile {
public:
    RegistryFile();
    ~RegistryFile();
    RegistryFile(const RegistryFile&) = delete;
    RegistryFile& operator=(const RegistryFile&) = delete;

    void write(const std::string& content);
    void remove();
    const std::string& path() const { return m_path; }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_path;
};

// The settings key under the given root ("HKEY_CURRENT_USER" ...), with the lines given.
std::string settingsKeyText(const std::string& root, const std::string& valueLines,
                            const std::string& keyPath = "Software\\ZEVada\\Vantrel Tessaline Driver");

// Standard error written while the function ran.
template <typename F>
std::string captureStderr(F&& function);

std::string beginStderrCapture();
std::string endStderrCapture();

template <typename F>
std::string captureStderr(F&& function) {
    beginStderrCapture();
    function();
    return endStderrCapture();
}

// What reaches the host's logger while the object lives (the logger is quiet otherwise).
struct HostLogEvent {
    int level;
    std::string message;
    std::string file;
};

class HostLogCapture {
public:
    HostLogCapture();
    ~HostLogCapture();
    HostLogCapture(const HostLogCapture&) = delete;
    HostLogCapture& operator=(const HostLogCapture&) = delete;

    std::vector<HostLogEvent> events() const;
};

// A fresh empty folder under the system's temporary folder.
std::string makeTemporaryFolder();
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

} // namespace QorixPluginTesting
