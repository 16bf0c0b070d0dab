-- Scans every page of the configured scanner into a folder, with a progress bar.
--
--   qorix-host examples/scan.lua [FOLDER [EXTENSION]]
--
-- FOLDER (default ".") must exist; the pages become FOLDER/page-001.EXTENSION and so on
-- (EXTENSION defaults to "pnm", the simulated scanner's charts). Ctrl-C cancels the page
-- being written; what arrived of it stays in its file.

local folder = arg and arg[1] or "."
local extension = arg and arg[2] or "pnm"
local barWidth = 40
local barOpen = false
local lastStatus = ""

local function endBar()
    if barOpen then
        io.stdout:write("\n")
        barOpen = false
    end
end

-- The plug-in reports every call's outcome here, and the page's progress as
-- "GetImageFile:%<percent>".
function CallBack(text)
    local percent = tonumber(text:match("^GetImageFile:%%(%d+)$"))
    if percent then
        local filled = math.floor(percent * barWidth / 100)
        io.stdout:write(string.format("\r[%s%s] %3d%%", string.rep("#", filled),
            string.rep(" ", barWidth - filled), percent))
        io.stdout:flush()
        barOpen = true
        if percent == 100 then
            endBar()
        end
        return
    end
    endBar()
    lastStatus = text
    -- "QueryNextFile:FALSE" is the ordinary end of the scan.
    if not text:match(":OK$") and text ~= "QueryNextFile:FALSE" then
        print("  " .. text)
    end
end

local dsm = qorix.OpenDSM()
if not dsm then
    error("cannot open the data source manager")
end

local sources = qorix.GetSources(dsm) or {}
if #sources == 0 then
    qorix.CloseDSM(dsm)
    error("no scanner is configured (the settings key is missing)")
end
for _, source in ipairs(sources) do
    print(string.format("source %d: %s (%s)", source[1], source[2], source[3]))
end

if not qorix.OpenSource(dsm, sources[1][1]) then
    qorix.CloseDSM(dsm)
    error("cannot open the scanner (its reason is on standard error)")
end

local pages = 0
repeat
    local path = string.format("%s/page-%03d.%s", folder, pages + 1, extension)
    local written = qorix.GetImageFile(dsm, path)
    endBar()
    if not written then
        if lastStatus == "GetImageFile:FALSE" then
            print("cancelled: " .. path .. " keeps what arrived")
        else
            print("page " .. (pages + 1) .. " failed")
        end
        break
    end
    pages = pages + 1
    print("page " .. pages .. ": " .. path)
until not qorix.QueryNextFile(dsm)

qorix.CloseSource(dsm)
qorix.CloseDSM(dsm)
print(string.format("%d page(s) in %s", pages, folder))
