-- LuaSQL's ODBC driver: the join and a prepared query executed with its
-- one number (see run_clients.py for why luasql gets one number). LuaSQL has
-- no call for the table list.
local driver = require "luasql.odbc"
local env = assert(driver.odbc())
local con = assert(env:connect(os.getenv("MERIDOLA_DSN")))

local function rows(kind, cur)
  local row = cur:fetch({}, "n")
  while row do
    local values = {kind}
    for i = 1, #row do values[#values + 1] = tostring(row[i]) end
    print(table.concat(values, "|"))
    row = cur:fetch(row, "n")
  end
  cur:close()
end

rows("join", assert(con:execute(os.getenv("MERIDOLA_JOIN_SQL"))))
local stmt = assert(con:prepare(os.getenv("MERIDOLA_PARAM_SQL")))
rows("param", assert(stmt:execute{math.tointeger(tonumber(os.getenv("MERIDOLA_PARAM_1")))}))
stmt:close()
con:close()
env:close()
