-- Ardour's headless Lua host (ardour7-lua) with the VST3 on a running track, loading every factory
-- preset it lists for it, as ArdourVst3Test runs it:
--   ardour7-lua ArdourVst3Presets.lua SESSION_DIR EXPECTED_LUA
-- EXPECTED_LUA returns { [preset name] = { thirteen normalised values } }. After each load_preset the
-- script waits (up to 5 s) until Ardour shows the preset's values, then prints what it shows. Every
-- finding is printed as one "key|..." line for the test to read.
local dir, expectedFile = arg[1], arg[2]
local expected = dofile (expectedFile)

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
assert (create_session (dir, "varnelo", 48000), "cannot create the session")
local track = Session:new_audio_track (1, 2, nil, 1, "Tape", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local processor = ARDOUR.LuaAPI.new_plugin (Session, "VARNELO", ARDOUR.PluginType.VST3, "")
if processor:isnil () then
	print ("error|Ardour did not find VARNELO")
	close_session ()
	return
end
assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "cannot add the plug-in")
local plugin = processor:to_insert ():plugin (0)

local function values ()
	local v = {}
	for i = 0, 12 do
		v[i + 1] = ARDOUR.LuaAPI.get_processor_param (processor, i, true)
	end
	return v
end

local function matches (shown, wanted)
	for i = 1, 13 do
		if math.abs (shown[i] - wanted[i]) > 1e-6 then
			return false
		end
	end
	return true
end

for preset in plugin:get_info ():get_presets (false):iter () do
	print ("loading|" .. preset.label)
	io.stdout:flush ()
	local ok = plugin:load_preset (preset)
	local wanted = expected[preset.label]
	local waited = 0
	while wanted and not matches (values (), wanted) and waited < 5000 do
		ARDOUR.LuaAPI.usleep (10000)
		waited = waited + 10
	end
	print ("loaded|" .. preset.label .. "|" .. tostring (ok) .. "|" .. waited)
	for i, v in ipairs (values ()) do
		print ("value|" .. preset.label .. "|" .. (i - 1) .. "|" .. string.format ("%.9g", v))
	end
	io.stdout:flush ()
end
close_session ()
print ("done")
