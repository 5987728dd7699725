local f = load(string.dump(function() return 1 end))
function Main(a) return tostring(f), a end
