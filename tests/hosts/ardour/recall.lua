-- Drives headless Ardour (ardour7-lua) for the recall tests.
--
--   ardour7-lua recall.lua create SESSION_DIR SCENARIOS.lua REPORT
--   ardour7-lua recall.lua reload SESSION_DIR SCENARIOS.lua REPORT
--
-- "create" makes a session with one track per scenario, mono or stereo: a
-- noise generator, then QEL GLIMRA in the format the table names, set up as
-- the scenario says (a program chosen from Ardour's preset list, then
-- parameter values). It records the noise onto the track ("input" render),
-- removes the generator and saves the session. "reload" opens the saved
-- session in this fresh process. Both report Ardour's parameter values for
-- each plug-in and render the track through the plug-in ("output"), so the
-- caller can compare the audio.
--
-- SCENARIOS.lua returns { format = "VST3" or "LV2", plugin = name or URI,
-- parameters = { "Freq", ... }, scenarios = { { name = "...",
-- program = "Aggressive" or "", channels = 1 or 2,
-- edits = { { index, value }, ... },
-- automation = { { sample, value }, ... } or absent }, ... } }.
-- Values go through Ardour's parameter API by the parameter's index: a
-- VST3's normalised, the LV2's control ports in plain units. The parameter
-- at index `bypass` is the plug-in's bypass in both formats, which Ardour
-- takes as its own: it is switched and read through Ardour's bypass (the
-- insert's enable), as a user's click on it does, and reads 1 when bypassed.
-- An automation lane is drawn on parameter 0 (Freq) and set to play.

local mode, dir, scenario_file, report_file = arg[1], arg[2], arg[3], arg[4]
local setup = dofile (scenario_file)
local scenarios = setup.scenarios
local is_lv2 = setup.format == "LV2"
local name = "recall"
local bounce_length = 24000
local generator_name = "ACE Noise"
local plugin_name = "QEL GLIMRA"

local report = assert (io.open (report_file, "w"))

local function fail (message)
	report:write ("error " .. message .. "\n")
	report:close ()
	print ("recall.lua: " .. message)
	close_session ()
	quit ()
	os.exit (1)
end

-- The plug-in parameter control Ardour shows under this label.
local function control_named (plugin, label)
	local automatable = plugin:to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		if parameter:type () == ARDOUR.AutomationType.PluginAutomation then
			local control = automatable:automation_control (parameter, false)
			if not control:isnil () and control:desc ().label == label then return control end
		end
	end
	fail ("no control " .. label)
end

local function set_parameter (plugin, index, value)
	if index == setup.bypass then
		plugin:to_insert ():enable (value < 0.5)
	else
		ARDOUR.LuaAPI.set_processor_param (plugin, index, value)
	end
end

local function get_parameter (plugin, index)
	if index == setup.bypass then
		return plugin:to_insert ():enabled () and 0 or 1
	end
	local value, _ = ARDOUR.LuaAPI.get_processor_param (plugin, index, true)
	return value
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if mode == "create" then
	if not create_session (dir, name, 48000) then fail ("cannot create the session") end

	for _, s in ipairs (scenarios) do
		local tracks = Session:new_audio_track (s.channels, 2, nil, 1, s.name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		local track = tracks:front ()
		-- As Ardour's own default for new tracks: a mono track stays mono
		-- through its plug-ins.
		track:set_strict_io (true)

		local generator = ARDOUR.LuaAPI.new_luaproc (Session, generator_name)
		if generator:isnil () then fail ("no " .. generator_name) end
		track:add_processor_by_index (generator, 0, nil, true)
		ARDOUR.LuaAPI.set_processor_param (generator, 0, -10) -- dBFS

		local plugin = ARDOUR.LuaAPI.new_plugin (Session, setup.plugin, is_lv2 and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3, "")
		if plugin:isnil () then fail ("Ardour did not find the plug-in") end
		track:add_processor_by_index (plugin, 1, nil, true)

		-- As a user does: the program from Ardour's preset list first, then
		-- the knobs, with the engine running between them.
		if s.program ~= "" then
			local insert = plugin:to_insert ():plugin (0)
			local preset = insert:preset_by_label (s.program)
			if not preset or not insert:load_preset (preset) then fail ("no program " .. s.program) end
			ARDOUR.LuaAPI.usleep (100000)
		end

		for _, edit in ipairs (s.edits) do
			set_parameter (plugin, edit[1], edit[2])
		end

		if s.automation then
			local _, list, _ = ARDOUR.LuaAPI.plugin_automation (plugin, 0)
			if list:isnil () then fail ("no automation for parameter 0") end
			for _, point in ipairs (s.automation) do
				list:add (Temporal.timepos_t (point[1]), point[2], false, true)
			end
			control_named (plugin, setup.parameters[1]):set_automation_state (ARDOUR.AutoState.Play)
		end
	end

	ARDOUR.LuaAPI.usleep (300000)
elseif mode == "reload" then
	if not load_session (dir, name) then fail ("cannot load the session") end
	-- Let the engine run: a plug-in reports its parameters after its first blocks.
	ARDOUR.LuaAPI.usleep (500000)
else
	fail ("unknown mode " .. tostring (mode))
end

local function bounce (track, endpoint, label, stage)
	local region = track:bounce_range (0, bounce_length, ARDOUR.InterThreadInfo (), endpoint, true, mode .. "-" .. label .. "-" .. stage, false)
	if region:isnil () then fail ("bounce failed on " .. label) end
	for c = 0, region:to_audioregion ():n_channels () - 1 do
		report:write (string.format ("%s %s %d %s\n", label, stage, c, region:source (c):to_filesource ():path ()))
	end
	return region
end

for _, s in ipairs (scenarios) do
	local route = Session:route_by_name (s.name)
	if route:isnil () then fail ("no track " .. s.name) end
	local track = route:to_track ()

	local plugin = nil
	local i = 0
	repeat
		local processor = route:nth_plugin (i)
		if not processor:isnil () and processor:display_name () == plugin_name then plugin = processor end
		i = i + 1
	until processor:isnil ()
	if not plugin then fail ("no plug-in on " .. s.name) end

	for i = 0, 3 do
		report:write (string.format ("%s param %d %.9g\n", s.name, i, get_parameter (plugin, i)))
	end

	-- The generator's noise is recorded onto the track once, and the
	-- generator removed: every later render plays back the same audio.
	if mode == "create" then
		local generator = route:nth_plugin (0)
		local recorded = bounce (track, generator, s.name, "input")
		recorded:to_audioregion ():set_fade_in_active (false)
		recorded:to_audioregion ():set_fade_out_active (false)
		track:playlist ():add_region (recorded, Temporal.timepos_t (0), 1, false)
		if route:remove_processor (generator, nil, true) ~= 0 then fail ("cannot remove the generator") end
	end

	bounce (track, plugin, s.name, "output")
end
if mode == "create" and Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save") end

report:write ("done\n")
report:close ()
close_session ()
quit ()
