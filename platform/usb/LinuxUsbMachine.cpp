#include "platform/usb/LinuxUsbMachine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace QxUsb {

namespace {

constexpr uint32_t kErrorNotSupported = 50;
// The usblp driver's device-id request: its answer keeps the two length bytes in front.
constexpr unsigned long lpGetDeviceId(unsigned long length) {
    return _IOC(_IOC_READ, 'P', 1, length);
}

bool readFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string attribute(const std::string& folder, const char* name) {
    std::string text;
    if (!readFile(folder + "/" + name, text))
        return std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isHub(const std::string& folder) {
    return attribute(folder, "bDeviceClass") == "09";
}

uint32_t hexValue(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The device on a hub port, by the kernel's naming of ports.
std::string portName(const std::string& hub, uint32_t port) {
    if (hub.compare(0, 3, "usb") == 0)
        return hub.substr(3) + "-" + std::to_string(port);
    return hub + "." + std::to_string(port);
}

// The 18-byte device descriptor: the head of the "descriptors" file, or one rebuilt from the
// attribute files.
std::vector<uint8_t> deviceDescriptor(const std::string& folder) {
    std::string raw;
    if (readFile(folder + "/descriptors", raw) && raw.size() >= 18)
        return std::vector<uint8_t>(raw.begin(), raw.begin() + 18);
    std::vector<uint8_t> d(18, 0);
    d[0] = 18;
    d[1] = 1;
    d[4] = static_cast<uint8_t>(hexValue(attribute(folder, "bDeviceClass")));
    uint32_t vendor = hexValue(attribute(folder, "idVendor"));
    uint32_t product = hexValue(attribute(folder, "idProduct"));
    d[8] = static_cast<uint8_t>(vendor);
    d[9] = static_cast<uint8_t>(vendor >> 8);
    d[10] = static_cast<uint8_t>(product);
    d[11] = static_cast<uint8_t>(product >> 8);
    if (!attribute(folder, "manufacturer").empty())
        d[14] = 1;
    if (!attribute(folder, "product").empty())
        d[15] = 2;
    if (!attribute(folder, "serial").empty())
        d[16] = 3;
    d[17] = static_cast<uint8_t>(std::strtoul(attribute(folder, "bNumConfigurations").c_str(), nullptr, 10));
    return d;
}

// UTF-8 to UTF-16 units; a byte that does not decode stands for itself.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            n = 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            n = 3;
        }
        out.push_back(static_cast<char16_t>(cp));
        i += n;
    }
    return out;
}

uint32_t readU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

UsbIoOutcome failed(uint32_t error) {
    UsbIoOutcome outcome;
    outcome.error = error;
    return outcome;
}

UsbIoOutcome done(uint32_t count) {
    UsbIoOutcome outcome;
    outcome.count = count;
    return outcome;
}

class LinuxHubFile : public UsbFile {
public:
    LinuxHubFile(const std::string& rootFolder, const std::string& hubName)
        : root(rootFolder)
        , name(hubName) {}

    UsbIoOutcome deviceIoControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                 uint32_t outSize) override {
        if (code == IOCTL_USB_GET_NODE_INFORMATION) {
            if (outSize < USB_NODE_INFORMATION_SIZE)
                return failed(ERROR_INSUFFICIENT_BUFFER);
            std::memset(out, 0, USB_NODE_INFORMATION_SIZE);
            out[4] = 9;
            out[5] = 0x29;
            out[6] = static_cast<uint8_t>(std::min<unsigned long>(
                255, std::strtoul(attribute(root + "/" + name, "maxchild").c_str(), nullptr, 10)));
            return done(USB_NODE_INFORMATION_SIZE);
        }
        if (inSize < 4)
            return failed(ERROR_INVALID_PARAMETER);
        uint32_t port = readU32(in);
        std::string child = portName(name, port);
        std::string folder = root + "/" + child;
        bool present = !attribute(folder, "idVendor").empty();
        switch (code) {
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION: {
            if (outSize < USB_NODE_CONNECTION_HEAD_SIZE)
                return failed(ERROR_INSUFFICIENT_BUFFER);
            std::memset(out, 0, USB_NODE_CONNECTION_HEAD_SIZE);
            putU32(out, port);
            if (present) {
                std::vector<uint8_t> descriptor = deviceDescriptor(folder);
                std::memcpy(out + 4, descriptor.data(), 18);
                out[24] = isHub(folder) ? 1 : 0;
                putU32(out + 31, 1);
            }
            return done(USB_NODE_CONNECTION_HEAD_SIZE);
        }
        case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME: {
            if (!present)
                return failed(ERROR_INVALID_PARAMETER);
            if (outSize < 10)
                return failed(ERROR_INSUFFICIENT_BUFFER);
            uint32_t actual = static_cast<uint32_t>(8 + 2 * (child.size() + 1));
            std::memset(out, 0, outSize);
            putU32(out, port);
            putU32(out + 4, actual);
            for (size_t i = 0; i < child.size() && 8 + 2 * i + 2 <= outSize; ++i)
                out[8 + 2 * i] = static_cast<uint8_t>(child[i]);
            return done(std::min(actual, outSize));
        }
        case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
            return stringDescriptor(folder, present, in, inSize, out, outSize);
        default:
            return failed(ERROR_INVALID_FUNCTION);
        }
    }
    UsbIoOutcome read(uint8_t*, uint32_t) override { return failed(ERROR_INVALID_FUNCTION); }
    UsbIoOutcome write(const uint8_t*, uint32_t) override { return failed(ERROR_INVALID_FUNCTION); }
    UsbIoOutcome cancel() override { return failed(ERROR_OPERATION_ABORTED); }

private:
    UsbIoOutcome stringDescriptor(const std::string& folder, bool present, const uint8_t* in, uint32_t inSize,
                                  uint8_t* out, uint32_t outSize) {
        if (inSize < USB_DESCRIPTOR_REQUEST_HEAD_SIZE || outSize < USB_DESCRIPTOR_REQUEST_HEAD_SIZE)
            return failed(ERROR_INVALID_PARAMETER);
        if (!present)
            return failed(ERROR_GEN_FAILURE);
        uint16_t value = static_cast<uint16_t>(in[6] | (in[7] << 8));
        uint8_t index = static_cast<uint8_t>(value);
        std::vector<uint8_t> descriptor = deviceDescriptor(folder);
        const char* file = index == 0                ? nullptr
                           : index == descriptor[14] ? "manufacturer"
                           : index == descriptor[15] ? "product"
                           : index == descriptor[16] ? "serial"
                                                     : nullptr;
        std::string text = file ? attribute(folder, file) : std::string();
        if ((value >> 8) != 3 || file == nullptr || text.empty())
            return failed(ERROR_GEN_FAILURE);
        std::u16string units = utf16(text);
        if (units.size() > 126)
            units.resize(126);
        std::vector<uint8_t> bytes;
        bytes.push_back(static_cast<uint8_t>(2 + 2 * units.size()));
        bytes.push_back(3);
        for (char16_t unit : units) {
            bytes.push_back(static_cast<uint8_t>(unit));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
        uint16_t length = static_cast<uint16_t>(in[10] | (in[11] << 8));
        uint32_t room = std::min<uint32_t>(length, outSize - USB_DESCRIPTOR_REQUEST_HEAD_SIZE);
        uint32_t n = std::min<uint32_t>(room, static_cast<uint32_t>(bytes.size()));
        std::memmove(out, in, USB_DESCRIPTOR_REQUEST_HEAD_SIZE);
        std::memcpy(out + USB_DESCRIPTOR_REQUEST_HEAD_SIZE, bytes.data(), n);
        return done(USB_DESCRIPTOR_REQUEST_HEAD_SIZE + n);
    }

    std::string root;
    std::string name;
};

class LinuxPrinterFile : public UsbFile {
public:
    explicit LinuxPrinterFile(int descriptor)
        : fd(descriptor) {}
    ~LinuxPrinterFile() override { ::close(fd); }

    UsbIoOutcome deviceIoControl(uint32_t code, const uint8_t*, uint32_t, uint8_t* out,
                                 uint32_t outSize) override {
        if (code != IOCTL_PAR_QUERY_DEVICE_ID && code != IOCTL_USBPRINT_GET_1284_ID)
            return failed(code == IOCTL_PAR_QUERY_DEVICE_ID_SIZE ? ERROR_INVALID_FUNCTION
                                                                 : kErrorNotSupported);
        if (outSize < 2)
            return failed(ERROR_INSUFFICIENT_BUFFER);
        uint32_t asked = std::min<uint32_t>(outSize, 0x3FFF); // the request's size field holds 14 bits
        if (::ioctl(fd, lpGetDeviceId(asked), out) < 0)
            return failed(ERROR_GEN_FAILURE);
        uint32_t length = (static_cast<uint32_t>(out[0]) << 8) | out[1];
        return done(std::min(length, asked));
    }
    UsbIoOutcome read(uint8_t*, uint32_t) override { return failed(kErrorNotSupported); }
    UsbIoOutcome write(const uint8_t*, uint32_t) override { return failed(kErrorNotSupported); }
    UsbIoOutcome cancel() override { return failed(ERROR_OPERATION_ABORTED); }

private:
    int fd;
};

} // namespace

LinuxUsbMachine::LinuxUsbMachine(const std::string& root, const std::string& deviceFolder)
    : sysfsRoot(root)
    , devFolder(deviceFolder) {}

uint32_t LinuxUsbMachine::listNodes(uint32_t, const GUID*, std::vector<UsbDeviceNode>& nodes) {
    nodes.clear();
    std::vector<std::string> names = entries(sysfsRoot);
    std::vector<std::string> devices;
    for (const std::string& name : names)
        if (name.find(':') == std::string::npos && !attribute(sysfsRoot + "/" + name, "idVendor").empty())
            devices.push_back(name);
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string& name = devices[i];
        std::string folder = sysfsRoot + "/" + name;
        UsbDeviceNode node;
        node.devInst = static_cast<uint32_t>(i + 1);
        // The parent is the hub whose port names this device.
        size_t cut = name.find_last_of(".-");
        if (cut != std::string::npos) {
            std::string parent = name[cut] == '-' ? "usb" + name.substr(0, cut) : name.substr(0, cut);
            auto at = std::find(devices.begin(), devices.end(), parent);
            if (at != devices.end())
                node.parent = static_cast<uint32_t>(at - devices.begin() + 1);
        }
        char vidPid[40];
        std::snprintf(vidPid, sizeof(vidPid), "USB\\VID_%04X&PID_%04X\\",
                      hexValue(attribute(folder, "idVendor")), hexValue(attribute(folder, "idProduct")));
        node.instanceId = vidPid + name;
        node.driverKey = name;
        if (isHub(folder)) {
            UsbInterfaceNode hub;
            hub.classGuid = GUID_DEVINTERFACE_USB_HUB;
            hub.path = folder;
            node.interfaces.push_back(hub);
        }
        for (const std::string& entry : names) {
            if (entry.compare(0, name.size() + 1, name + ":") != 0)
                continue;
            std::string iface = sysfsRoot + "/" + entry;
            if (attribute(iface, "bInterfaceClass") != "07")
                continue;
            for (const std::string& lp : entries(iface + "/usbmisc")) {
                if (lp.compare(0, 2, "lp") != 0)
                    continue;
                UsbInterfaceNode printer;
                printer.classGuid = GUID_DEVINTERFACE_USBPRINT;
                printer.path = devFolder + "/" + lp;
                UsbRegistryValue number;
                number.name = "Port Number";
                number.type = REG_DWORD;
                number.data.assign(4, 0);
                putU32(number.data.data(), static_cast<uint32_t>(std::strtoul(lp.c_str() + 2, nullptr, 10)));
                UsbRegistryValue base;
                base.name = "Base Name";
                base.type = REG_SZ;
                base.data = {'l', 'p', 0};
                printer.values = {number, base};
                node.interfaces.push_back(printer);
            }
        }
        nodes.push_back(node);
    }
    return 0;
}

UsbFile* LinuxUsbMachine::openFile(const std::string& path, uint32_t access, uint32_t, uint32_t* error) {
    std::string prefix = sysfsRoot + "/";
    if (path.compare(0, prefix.size(), prefix) == 0) {
        std::string name = path.substr(prefix.size());
        if (name.find('/') == std::string::npos && isHub(path))
            return new LinuxHubFile(sysfsRoot, name);
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    std::string devices = devFolder + "/";
    if (path.compare(0, devices.size(), devices) != 0 || path.find("..") != std::string::npos) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    int fd = ::open(path.c_str(), (reads && writes ? O_RDWR
                                   : writes        ? O_WRONLY
                                                   : O_RDONLY) |
                                      O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ENOENT                     ? ERROR_FILE_NOT_FOUND
                 : errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED
                 : errno == EBUSY                    ? 170 /* ERROR_BUSY */
                                                     : ERROR_GEN_FAILURE;
        return nullptr;
    }
    return new LinuxPrinterFile(fd);
}

} // namespace QxUsb
