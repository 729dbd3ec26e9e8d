# ruby-odbc: the join, a prepared query executed with two values, tables and
# columns (by position, whichever names the catalog columns carry). On Debian
# 12 this package needs LD_PRELOAD=libodbc.so.2 (set by run_clients.py) or it
# cannot allocate an ODBC environment: a fault of the package, not of the
# driver.
require 'odbc'

def out(kind, values)
  puts ([kind] + values.map { |v| v.nil? ? 'NULL' : v.to_s }).join('|')
end

db = ODBC.connect(ENV['MERIDOLA_DSN'])
st = db.run(ENV['MERIDOLA_JOIN_SQL'])
st.each { |row| out('join', row) }
st.drop

st = db.prepare(ENV['MERIDOLA_PARAM_SQL'])
st.execute(ENV['MERIDOLA_PARAM_1'], ENV['MERIDOLA_PARAM_2'].to_i)
st.each { |row| out('param', row) }
st.drop

st = db.tables
st.each { |row| out('table', [row[2]]) }
st.drop
st = db.columns(ENV['MERIDOLA_TABLE'])
st.each { |row| out('column', [row[3]]) }
st.drop
db.disconnect
