function Main()
  local e = HalOut.exists
  HalOut = nil
  collectgarbage()
  local mt = getmetatable(HalIn)
  mt.__gc(HalIn)
  mt.__gc(HalIn)
  return tostring(e("\\")), tostring(HalIn.exists("\\"))
end
