<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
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
</context>
</TS>
