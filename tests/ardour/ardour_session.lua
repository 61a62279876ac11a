-- One step of the Ardour session test, run by ardour7-lua (headless Ardour) with the
-- dummy audio backend; tests/ardour/ardour_session_test.py drives the steps and
-- judges what they leave behind. The step and its inputs come from the environment:
--   LUMETO_STEP     create: a new session with one stereo track, saved
--                   play:   the plug-in inserted on the track, its controls set, a
--                           tempo map, saved and exported
--                   reopen: the saved session loaded and exported again
--   LUMETO_SESSION  the session's folder (its name is the folder's name)
--   LUMETO_FORMAT   VST3 or LV2, or none for the track without a plug-in
--   LUMETO_PLUGIN   the plug-in's identifier (VST3 class id, LV2 URI)
--   LUMETO_PLUGIN_NAME  the start of its name on the track (Lumeto unless set)
--   LUMETO_CONTROLS "Name=fraction,..." in the order they are set, each a fraction
--                   of the control's range as the host shows it
--   LUMETO_TEMPO    "bpm@quarter,..." (the first at quarter 0), and LUMETO_TEMPO_AT
--                   "seconds,..." where the map's tempo is reported
--   LUMETO_EXPORT   "start,end" in samples, and LUMETO_EXPORT_FILE the WAV to write
--   LUMETO_PRESET   the export preset's id
--   LUMETO_NO_EXPORT  1: the steps do everything but the export (to tell
--                   whether Ardour's crashes come with its export)
-- Each result is a line "lumeto: ..." on standard output, the last "lumeto: done"
-- once the step's work is done, before the session is closed; the driver reads
-- those and the files, not how the process ends: Ardour 7.3 corrupts its heap in
-- its export, with or without a plug-in, and then often crashes as the exporter is
-- collected, mostly after "done" (see ardour_session_test.py).

local function report (...)
	local parts = {}
	for _, v in ipairs ({...}) do parts[#parts + 1] = tostring (v) end
	print ("lumeto: " .. table.concat (parts, " "))
	io.stdout:flush ()
end

local function fail (why)
	report ("failed", why)
	os.exit (1)
end

local function setting (name)
	local value = os.getenv (name)
	if value == nil or value == "" then fail ("no " .. name) end
	return value
end

local function split (text, separator)
	local items = {}
	for item in string.gmatch (text, "[^" .. separator .. "]+") do items[#items + 1] = item end
	return items
end

-- Waits until the engine has run a few process cycles, so what was just sent to a
-- plug-in has reached it; the limit is only against a stalled engine.
local function let_engine_run ()
	for _ = 1, 4 do
		if not ARDOUR.LuaAPI.wait_for_process_callback (1, 60000) then fail ("the engine stopped running") end
	end
end

-- The plug-in's controls as the host shows them (its generic controls and
-- automation lanes), by the name a user sees: the VST3's parameter names, the LV2's
-- property names.
local function plugin_controls (insert)
	local controls = {}
	local automatable = insert:to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		if not control:isnil () then
			local name = control:name ():match (":([^:]+)$") or control:name ()
			controls[name:lower ()] = control
		end
	end
	return controls
end

local function report_controls (insert, when)
	local controls = plugin_controls (insert)
	for _, item in ipairs (split (setting ("LUMETO_CONTROLS"), ",")) do
		local name = item:match ("^([^=]+)=")
		local control = controls[name:lower ()]
		local value = control:get_value ()
		local fraction = (value - control:lower ()) / (control:upper () - control:lower ())
		report ("control", when, name, string.format ("%.6f", fraction))
	end
end

-- The tempo the session's map gives at each of LUMETO_TEMPO_AT's positions
-- (seconds), as "tempo SECONDS BPM".
local function report_tempo ()
	local map = Temporal.TempoMap.read ()
	for _, seconds in ipairs (split (setting ("LUMETO_TEMPO_AT"), ",")) do
		local position = Temporal.timepos_t (math.floor (tonumber (seconds) * 48000 + 0.5))
		report ("tempo", seconds, string.format ("%.6f", map:quarters_per_minute_at (position)))
	end
end

local function without_plugin ()
	return setting ("LUMETO_FORMAT") == "none"
end

local function the_plugin (session)
	local name = os.getenv ("LUMETO_PLUGIN_NAME") or "Lumeto"
	local track = session:route_by_name ("Phased")
	if track:isnil () then fail ("no track") end
	for i = 0, 16 do
		local processor = track:nth_plugin (i)
		if processor:isnil () then break end
		if processor:display_name ():sub (1, #name) == name then return processor:to_insert () end
	end
	fail ("no " .. name .. " on the track")
end

local function export (session)
	if os.getenv ("LUMETO_NO_EXPORT") == "1" then
		let_engine_run ()
		report ("export left out")
		return
	end
	local range = split (setting ("LUMETO_EXPORT"), ",")
	local file = setting ("LUMETO_EXPORT_FILE")
	local folder, name = file:match ("^(.*)/([^/]+)%.wav$")
	local exporter = session:simple_export ()
	exporter:set_folder (folder)
	exporter:set_name (name)
	if not exporter:set_preset (setting ("LUMETO_PRESET")) then fail ("no export preset") end
	exporter:set_range (tonumber (range[1]), tonumber (range[2]))
	if not exporter:check_outputs () then fail ("nothing to export") end
	if not exporter:run_export () then fail ("export failed") end
	report ("exported", file)
end

local function save (session)
	if session:save_state ("", false, false, false, false, false) ~= 0 then fail ("session not saved") end
	report ("saved")
end

-- Whether the track's two outputs feed the master bus's two inputs.
local function reaches_master (session, track)
	local master = session:master_out ():input ()
	for i = 0, 1 do
		if not track:output ():nth (i):connected_to (master:nth (i):name ()) then return false end
	end
	return true
end

local function create (folder, name)
	local session = create_session (folder, name, 48000)
	if not session then fail ("session not created") end
	local tracks = session:new_audio_track (2, 2, nil, 1, "Phased", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("no track") end
	-- Ardour connects a new track to the master bus from a thread of its own; the
	-- session is saved once it has.
	while not reaches_master (session, tracks:front ()) do let_engine_run () end
	save (session)
end

local function play (folder, name)
	local session = load_session (folder, name)
	if not session then fail ("session not loaded") end
	local track = session:route_by_name ("Phased")
	if not reaches_master (session, track) then fail ("the track does not feed the master bus") end
	local insert = nil
	if without_plugin () then
		let_engine_run ()
	else
		local kind = setting ("LUMETO_FORMAT") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
		local processor = ARDOUR.LuaAPI.new_plugin (session, setting ("LUMETO_PLUGIN"), kind, "")
		if processor:isnil () then fail ("the plug-in did not load") end
		if track:add_processor_by_index (processor, 0, nil, true) ~= 0 then fail ("the plug-in was not inserted") end
		insert = processor:to_insert ()
		let_engine_run ()

		-- As a user at the generic controls, one after another.
		local controls = plugin_controls (insert)
		for _, item in ipairs (split (setting ("LUMETO_CONTROLS"), ",")) do
			local control_name, fraction = item:match ("^([^=]+)=(.+)$")
			local control = controls[control_name:lower ()]
			if control == nil then fail ("no control " .. control_name) end
			local value = control:lower () + tonumber (fraction) * (control:upper () - control:lower ())
			control:set_value (value, PBD.GroupControlDisposition.NoGroup)
			let_engine_run ()
		end
		report_controls (insert, "set")
	end

	local map = Temporal.TempoMap.fetch_writable ()
	for _, item in ipairs (split (setting ("LUMETO_TEMPO"), ",")) do
		local bpm, quarter = item:match ("^([^@]+)@(.+)$")
		map:set_tempo (Temporal.Tempo (tonumber (bpm), tonumber (bpm), 4),
			Temporal.timepos_t.from_ticks (math.floor (tonumber (quarter) * Temporal.ticks_per_beat + 0.5)))
	end
	Temporal.TempoMap.update (map)
	report_tempo ()

	-- Saving takes the plug-in's state, which settles what it has to tell the host
	-- about the values just set; whatever the host does about it has reached the
	-- plug-in once the engine has run again.
	save (session)
	let_engine_run ()
	if insert then report_controls (insert, "saved") end
	export (session)
	if insert then report_controls (insert, "exported") end
end

local function reopen (folder, name)
	local session = load_session (folder, name)
	if not session then fail ("session not loaded") end
	if without_plugin () then
		let_engine_run ()
	else
		local insert = the_plugin (session)
		let_engine_run ()
		report_controls (insert, "reopened")
	end
	report_tempo ()
	export (session)
end

local steps = { create = create, play = play, reopen = reopen }
local step = steps[setting ("LUMETO_STEP")]
if step == nil then fail ("unknown step " .. setting ("LUMETO_STEP")) end
local folder = setting ("LUMETO_SESSION")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then fail ("no dummy backend") end
backend:set_buffer_size (512)
backend = nil

step (folder, folder:match ("([^/]+)/*$"))
report ("done")
-- Nothing of the session may outlive it in Lua's hands (a track held past the
-- close is freed twice).
collectgarbage ()
close_session ()
