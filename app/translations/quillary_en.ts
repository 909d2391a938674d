<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AddPortDialog</name>
    <message>
        <source>添加串口</source>
        <translation>Add port</translation>
    </message>
    <message>
        <source>/dev/ttyUSB0 或 rfc2217://主机:端口</source>
        <translation>/dev/ttyUSB0 or rfc2217://host:port</translation>
    </message>
    <message>
        <source>设备路径，如 /dev/ttyUSB0、/dev/serial/by-id/…
网络地址，如 rfc2217://主机:端口、tcp://主机:端口</source>
        <translation>A device path, such as /dev/ttyUSB0 or /dev/serial/by-id/…
A network address, such as rfc2217://host:port or tcp://host:port</translation>
    </message>
    <message>
        <source>设备或网络地址：</source>
        <translation>Device or network address:</translation>
    </message>
    <message>
        <source>串口号：</source>
        <translation>Port number:</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Bench</name>
    <message>
        <source>未在发送</source>
        <translation>Not sending</translation>
    </message>
    <message>
        <source>帧工具面板</source>
        <translation>Bench panel</translation>
    </message>
    <message>
        <source>间隔%1毫秒自动发送</source>
        <translation>Send every %1 ms</translation>
    </message>
    <message>
        <source>空帧</source>
        <translation>Empty frame</translation>
    </message>
    <message>
        <source>请先勾选要发送的帧</source>
        <translation>Tick the frames to send first</translation>
    </message>
    <message>
        <source>已取消勾选“%1”</source>
        <translation>Unticked “%1”</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>已完成 %1 轮</source>
        <translation>%1 rounds done</translation>
    </message>
    <message>
        <source>下一帧：%1</source>
        <translation>Next frame: %1</translation>
    </message>
    <message>
        <source>已勾选“%1”，序列已停止</source>
        <translation>Ticked “%1”; the sequence stopped</translation>
    </message>
    <message>
        <source>%1 毫秒</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>串口没有重新打开，序列已停止</source>
        <translation>The port was not reopened; the sequence stopped</translation>
    </message>
</context>
<context>
    <name>BenchPanel</name>
    <message>
        <source>保存的帧</source>
        <translation>Saved frames</translation>
    </message>
    <message>
        <source>保存当前帧</source>
        <translation>Save current frame</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>序列（依次发送勾选的帧）</source>
        <translation>Sequence (sends the ticked frames in order)</translation>
    </message>
    <message>
        <source>收到回复后再发下一帧</source>
        <translation>Send the next frame after the reply</translation>
    </message>
    <message>
        <source>一次</source>
        <translation>Once</translation>
    </message>
    <message>
        <source>指定次数</source>
        <translation>Times</translation>
    </message>
    <message>
        <source>直到停止</source>
        <translation>Until stopped</translation>
    </message>
    <message>
        <source> 次</source>
        <translation> times</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>帧间隔</source>
        <translation>Gap</translation>
    </message>
    <message>
        <source>回复超时</source>
        <translation>Reply time-out</translation>
    </message>
    <message>
        <source>自动发送</source>
        <translation>Auto-send</translation>
    </message>
    <message>
        <source>间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>实际周期</source>
        <translation>Real period</translation>
    </message>
    <message>
        <source>输入行</source>
        <translation>Input line</translation>
    </message>
    <message>
        <source>回车发送</source>
        <translation>Enter sends</translation>
    </message>
    <message>
        <source>上/下键调出发送过的帧</source>
        <translation>Up/Down recall sent frames</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>保留空格</source>
        <translation>Keep spaces</translation>
    </message>
    <message>
        <source>原样（低8位）</source>
        <translation>As typed (low 8 bits)</translation>
    </message>
    <message>
        <source>接收的文本按换行分行</source>
        <translation>Split received text at line feeds</translation>
    </message>
    <message>
        <source>行尾</source>
        <translation>Line ending</translation>
    </message>
    <message>
        <source>编码</source>
        <translation>Encoding</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>十六进制行若是 Modbus RTU 帧，在其下显示解析并校验 CRC</source>
        <translation>Decode hex lines that are Modbus RTU frames and check their CRC</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>发送中断</source>
        <translation>Break</translation>
    </message>
    <message>
        <source>保持中断状态 %1 毫秒</source>
        <translation>Holds the line in the break state for %1 ms</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>添加串口…</source>
        <translation>Add port…</translation>
    </message>
    <message>
        <source>设备返回时重新打开</source>
        <translation>Reopen when the device returns</translation>
    </message>
    <message>
        <source>串口事件写入日志</source>
        <translation>Port events in the log</translation>
    </message>
    <message>
        <source>正在等待设备返回…</source>
        <translation>Waiting for the device to return…</translation>
    </message>
    <message>
        <source>正在解析已记录的行…</source>
        <translation>Decoding the lines logged so far…</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>第 %1 处，共 %2 处%3</source>
        <translation>%1 of %2%3</translation>
    </message>
</context>
<context>
    <name>LineControl</name>
    <message>
        <source>此串口没有调制解调器信号线</source>
        <translation>This port has no modem lines</translation>
    </message>
</context>
<context>
    <name>LogRecorder</name>
    <message>
        <source>没有程序在读取这个 FIFO，请先启动读取它的程序</source>
        <translation>no program is reading this FIFO; start the program that reads it first</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <source>复制(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>全选(&amp;A)</source>
        <translation>Select &amp;All</translation>
    </message>
    <message>
        <source>日志另存为…</source>
        <translation>Save log as…</translation>
    </message>
    <message>
        <source>选中的内容太多（约 %1 MB），无法复制到剪贴板；请用“日志另存为…”保存。</source>
        <translation>The selection is too large (about %1 MB) to copy to the clipboard; save it with “Save log as…” instead.</translation>
    </message>
    <message>
        <source>记录到文件…</source>
        <translation>Record to file…</translation>
    </message>
    <message>
        <source>记录已停止，无法写入</source>
        <translation>Recording stopped, cannot write</translation>
    </message>
    <message>
        <source>写入跟不上日志，等待写入的内容已达 %1；已有 %2 行写入该文件</source>
        <translation>the file takes lines more slowly than the log makes them, and %1 waited to be written; %2 lines had reached the file</translation>
    </message>
    <message>
        <source>日志另存为</source>
        <translation>Save log as</translation>
    </message>
    <message>
        <source>无法将日志保存到 %1: %2</source>
        <translation>Cannot save the log to %1: %2</translation>
    </message>
    <message>
        <source>记录到文件</source>
        <translation>Record to file</translation>
    </message>
    <message>
        <source>无法记录到</source>
        <translation>Cannot record to</translation>
    </message>
</context>
<context>
    <name>PortStatus</name>
    <message>
        <source>无流控</source>
        <translation>no flow control</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>接收 %1 字节（%2 字节/秒），发送 %3 字节</source>
        <translation>Received %1 bytes (%2 bytes/s), sent %3 bytes</translation>
    </message>
    <message>
        <source>记录到 %1</source>
        <translation>Recording to %1</translation>
    </message>
    <message>
        <source>列表中的 %1 在下次打开串口时生效</source>
        <translation>%1 from the lists applies at the next opening</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>，CRC16校验</source>
        <translation>, CRC16</translation>
    </message>
</context>
<context>
    <name>SaveLog</name>
    <message>
        <source>正在保存日志…</source>
        <translation>Saving the log…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SequenceRunner</name>
    <message>
        <source>%1 毫秒内没有回复，序列已停止</source>
        <translation>No reply within %1 ms; the sequence stopped</translation>
    </message>
    <message>
        <source>“%1”未能发送，序列已停止</source>
        <translation>“%1” could not be sent; the sequence stopped</translation>
    </message>
    <message>
        <source>序列完成，共 %1 轮</source>
        <translation>Sequence done, %1 rounds</translation>
    </message>
</context>
<context>
    <name>StoreLogPane</name>
    <message>
        <source>旧的日志行不再移入临时文件，新的日志行留在内存中。无法写入</source>
        <translation>Older log lines are no longer moved to a temporary file; new log lines stay in memory. Cannot write to</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>串口参数</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>偶</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>奇</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>校验码</source>
        <translation>Check value</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>No check value</translation>
    </message>
    <message>
        <source>CRC16校验</source>
        <translation>CRC-16</translation>
    </message>
    <message>
        <source>发送设置</source>
        <translation>Sending</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>间隔1秒自动发送</source>
        <translation>Send every 1 s</translation>
    </message>
    <message>
        <source>清显示</source>
        <translation>Clear log</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>没有可用的串口，请检查是否占用或损坏！</source>
        <translation>No serial port can be used: check whether the ports are in use or faulty!</translation>
    </message>
    <message>
        <source>请检查是否有串口设备！</source>
        <translation>Check that there is a serial device!</translation>
    </message>
    <message>
        <source>请先选择串口！</source>
        <translation>Choose a port first!</translation>
    </message>
    <message>
        <source>串口 %1 已断开！</source>
        <translation>Port %1 has been disconnected!</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Sending failed</translation>
    </message>
    <message>
        <source>字符“%1”（U+%2）无法用 %3 编码，未发送</source>
        <translation>The character “%1” (U+%2) has no %3 encoding; nothing was sent</translation>
    </message>
    <message>
        <source>COM1 到 COM32 都已有串口，无法再添加</source>
        <translation>COM1 to COM32 are all taken: no port can be added</translation>
    </message>
    <message>
        <source>无法添加串口：没有用户的串口目录（设置了 QUILLARY_PORTS，或没有 HOME）</source>
        <translation>Cannot add a port: there is no user ports directory (QUILLARY_PORTS is set, or there is no HOME)</translation>
    </message>
    <message>
        <source>请输入设备路径或网络地址</source>
        <translation>Please enter a device path or a network address</translation>
    </message>
    <message>
        <source>“%1”既不是以 / 开头的设备路径，也不是网络地址</source>
        <translation>“%1” is neither a device path starting with / nor a network address</translation>
    </message>
    <message>
        <source>网络地址“%1”格式不正确，应为 rfc2217://主机:端口 或 tcp://主机:端口</source>
        <translation>The network address “%1” is malformed: it should be rfc2217://host:port or tcp://host:port</translation>
    </message>
    <message>
        <source>设备 %1 不存在</source>
        <translation>The device %1 does not exist</translation>
    </message>
    <message>
        <source>%1 不是串口设备</source>
        <translation>%1 is not a serial device</translation>
    </message>
    <message>
        <source>%1 已是 %2：一个设备只有一个串口名</source>
        <translation>%1 is already %2: one device has one port name</translation>
    </message>
    <message>
        <source>串口号应在 COM1 到 COM32 之间</source>
        <translation>The port number must be between COM1 and COM32</translation>
    </message>
    <message>
        <source>%1 已在使用，请选择其他串口号</source>
        <translation>%1 is in use: please choose another port number</translation>
    </message>
    <message>
        <source>无法在 %1 中建立 %2：%3</source>
        <translation>Cannot create %2 in %1: %3</translation>
    </message>
    <message>
        <source>串口 %1 已重新打开</source>
        <translation>Port %1 reopened</translation>
    </message>
    <message>
        <source>串口 %1 已关闭</source>
        <translation>Port %1 closed</translation>
    </message>
    <message>
        <source>串口 %1 已打开</source>
        <translation>Port %1 opened</translation>
    </message>
    <message>
        <source>串口 %1 已断开</source>
        <translation>Port %1 disconnected</translation>
    </message>
</context>
</TS>
