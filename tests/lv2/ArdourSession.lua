-- Ardour's headless Lua host (ardour7-lua) with the LV2 plug-in on a track, as Lv2ArdourTest runs it:
--   ardour7-lua ArdourSession.lua SESSION_DIR PLUGIN_URI
-- The controls are read with their names and, for the choices, their labelled values. A sine
-- generator (Ardour's SinGen, 1 kHz at -18 dBFS) feeds the plug-in; the track's peak meter
-- after it is read before and after Input goes to +6 dB. The session is saved, closed and loaded
-- again. Every finding is printed as one "key value..." line for the test to read.
local dir, uri = arg[1], arg[2]

local function settledPeak (track)
	-- The generator's and the plug-in's smoothing, then the meter's own ballistics: wait, then
	-- take the mean of a few readings.
	ARDOUR.LuaAPI.usleep (1500000)
	local sum = 0
	for _ = 1, 4 do
		ARDOUR.LuaAPI.usleep (200000)
		sum = sum + track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
	end
	return sum / 4
end

assert (create_session (dir, "varnelo", 48000), "cannot create the session")
local track = Session:new_audio_track (1, 2, nil, 1, "Tape", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

local generator = ARDOUR.LuaAPI.new_luaproc (Session, "SinGen")
assert (not generator:isnil (), "no SinGen")
track:add_processor_by_index (generator, 0, nil, true)

local tape = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
if tape:isnil () then
	print ("error the plug-in does not instantiate")
	close_session ()
	return
end
assert (track:add_processor_by_index (tape, 1, nil, true) == 0, "cannot add the plug-in")
local plugin = tape:to_insert ():plugin (0)
print ("name", plugin:name ())
print ("latency", tape:signal_latency ())

for i = 0, 12 do
	local value = ARDOUR.LuaAPI.get_processor_param (tape, i, true)
	print ("control", i, value, plugin:parameter_label (plugin:nth_parameter (i, true)))
end

-- The labelled choices Ardour shows in its menus: "choice INDEX VALUE LABEL" for each scale point of
-- a parameter Ardour takes as an enumeration.
for i = 0, 12 do
	local _, refs = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
	local descriptor = refs[2]
	if descriptor.enumeration then
		for label, value in pairs (ARDOUR.LuaAPI.desc_scale_points (descriptor)) do
			print ("choice", i, value, label)
		end
	end
end

print ("level-before", settledPeak (track))
ARDOUR.LuaAPI.set_processor_param (tape, 0, 6.0)
print ("level-after", settledPeak (track))

Session:save_state ("", false, false, false, false, false)
close_session ()

assert (load_session (dir, "varnelo"), "cannot load the session again")
local reloaded = Session:route_by_name ("Tape"):nth_plugin (1)
print ("reloaded-name", reloaded:display_name ())
print ("reloaded-input", ARDOUR.LuaAPI.get_processor_param (reloaded, 0, true))
close_session ()
print ("done")
