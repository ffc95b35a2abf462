<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>About</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>版本 </source>
        <translation>Version </translation>
    </message>
    <message>
        <source>电子邮件: </source>
        <translation>E-mail: </translation>
    </message>
    <message>
        <source>在线交流: </source>
        <translation>Chat: </translation>
    </message>
    <message>
        <source>网上商店: </source>
        <translation>Online shop: </translation>
    </message>
    <message>
        <source>网址: </source>
        <translation>Web: </translation>
    </message>
</context>
<context>
    <name>BusNotice</name>
    <message>
        <source>虚拟仪器的文件夹 %1 属于其他用户，程序不使用其中的虚拟仪器。
请删除该文件夹，然后重新启动程序。</source>
        <translation>The virtual instrument folder %1 belongs to another user, so no virtual instrument is used from it.
Remove the folder, then start the program again.</translation>
    </message>
    <message>
        <source>虚拟仪器的文件夹 %1 允许其他用户访问，程序不使用其中的虚拟仪器。
请把它设为只有自己可用（chmod 700），然后重新启动程序。</source>
        <translation>The virtual instrument folder %1 is open to other users, so no virtual instrument is used from it.
Make it private (chmod 700), then start the program again.</translation>
    </message>
    <message>
        <source>无法创建虚拟仪器的文件夹 %1，程序不使用虚拟仪器。
请检查该路径，然后重新启动程序。</source>
        <translation>The virtual instrument folder %1 cannot be created, so no virtual instrument is used.
Check that path, then start the program again.</translation>
    </message>
</context>
<context>
    <name>Firmware</name>
    <message>
        <source>1、固件需要更新,以适应新版本软件,更新前请取下被测产品,以免更新过程中仪器不稳定造成损坏。

2、更新可能会清除仪器上所有测试文件，可以先用旧版本软件导出测试文件保存在电脑上，再运行新软件，更新完成再导入。

3、确认更新，仪器将重启进入更新模式，PC软件自动开始更新固件，如果没有自动开始，请关闭并重新运行PC软件。

是否进行更新?</source>
        <translation>Need to update Firmware.

Yes or No?</translation>
    </message>
    <message>
        <source>正在更新固件,请稍等...</source>
        <translation>Updating System Firmware...</translation>
    </message>
    <message>
        <source>更新失败,连接仪器失败!</source>
        <translation>Update failed: the connection to the instrument was lost!</translation>
    </message>
    <message>
        <source>打开MiniMCU程序失败！</source>
        <translation>Cannot open the MiniMCU firmware!</translation>
    </message>
    <message>
        <source>打开ARM程序失败！</source>
        <translation>Cannot open the ARM firmware!</translation>
    </message>
    <message>
        <source>固件已经是最新版本，不必更新!</source>
        <translation>The firmware is already up to date.</translation>
    </message>
    <message>
        <source>1.完成更新后，有可能自动恢复出厂设置，请重新设置。
2.如果更新失败，请同时按住仪器上面4个键重新开机更新。</source>
        <translation>1. After the update the instrument may be reset to its factory settings; set it up again.
2. If the update fails, hold down all four keys on the instrument while switching it on, then update again.</translation>
    </message>
</context>
<context>
    <name>ProductionView</name>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>数据线类型：苹果数据线</source>
        <translation>Cable type: Apple cable</translation>
    </message>
    <message>
        <source>数据线类型：普通数据线</source>
        <translation>Cable type: standard USB cable</translation>
    </message>
    <message>
        <source>等待测试</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>测试中断</source>
        <translation>Aborted</translation>
    </message>
    <message>
        <source>无条码</source>
        <translation>No serial</translation>
    </message>
    <message>
        <source>条码: </source>
        <translation>Serial: </translation>
    </message>
    <message>
        <source>测试中</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>测试项目</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>测试结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>参考值</source>
        <translation>Limit</translation>
    </message>
    <message>
        <source>判定</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>屏蔽线</source>
        <translation>Shield</translation>
    </message>
    <message>
        <source>芯片协议</source>
        <translation>Chip protocol</translation>
    </message>
    <message>
        <source>芯片程序</source>
        <translation>Chip program</translation>
    </message>
    <message>
        <source>MOS管</source>
        <translation>MOSFET</translation>
    </message>
    <message>
        <source>待机电压</source>
        <translation>Standby voltage</translation>
    </message>
    <message>
        <source>76数据</source>
        <translation>76 data</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>有</source>
        <translation>Present</translation>
    </message>
    <message>
        <source>连GND</source>
        <translation>To GND</translation>
    </message>
    <message>
        <source>任意</source>
        <translation>Any</translation>
    </message>
    <message>
        <source>已写</source>
        <translation>Written</translation>
    </message>
    <message>
        <source>未写</source>
        <translation>Blank</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>开路</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>未测</source>
        <translation>Not tested</translation>
    </message>
    <message>
        <source>免测</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <source>空白</source>
        <translation>Blank</translation>
    </message>
    <message>
        <source>短路</source>
        <translation>Short</translation>
    </message>
    <message>
        <source>与GND短路</source>
        <translation>Short to GND</translation>
    </message>
    <message>
        <source>与VBUS短路</source>
        <translation>Short to VBUS</translation>
    </message>
    <message>
        <source>与D-短路</source>
        <translation>Short to D-</translation>
    </message>
    <message>
        <source>与D+短路</source>
        <translation>Short to D+</translation>
    </message>
    <message>
        <source>交叉到D+</source>
        <translation>Crossed to D+</translation>
    </message>
    <message>
        <source>交叉到D-</source>
        <translation>Crossed to D-</translation>
    </message>
    <message>
        <source>无响应</source>
        <translation>No response</translation>
    </message>
    <message>
        <source>数据错误</source>
        <translation>Data error</translation>
    </message>
    <message>
        <source>仪器已断开</source>
        <translation>Instrument disconnected</translation>
    </message>
    <message>
        <source>仪器没有给出结果</source>
        <translation>No result from the instrument</translation>
    </message>
</context>
<context>
    <name>Protocol</name>
    <message>
        <source>开路</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>与GND短路</source>
        <translation>Short to GND</translation>
    </message>
    <message>
        <source>与VBUS短路</source>
        <translation>Short to VBUS</translation>
    </message>
    <message>
        <source>校准成功!</source>
        <translation>Calibrated!</translation>
    </message>
    <message>
        <source>校准失败!</source>
        <translation>Calibration failed!</translation>
    </message>
    <message>
        <source>第一次先点74认证，否则其它认证可能无响应.</source>
        <translation>Press 74 Auth first; the other checks may not answer until you do.</translation>
    </message>
    <message>
        <source>无响应(等待5秒没有收到应答)</source>
        <translation>No response (no answer within 5 seconds)</translation>
    </message>
    <message>
        <source>校准结果</source>
        <translation>Result</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>测试记录</source>
        <translation>Test Records</translation>
    </message>
    <message>
        <source>条码</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Attempt</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>批号</source>
        <translation>Lot</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>测试时的设置</source>
        <translation>Settings at test time</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>导出证书…</source>
        <translation>Export Certificate…</translation>
    </message>
    <message>
        <source>导出证书</source>
        <translation>Export Certificate</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>代码 %1</source>
        <translation>Code %1</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>不良项目</source>
        <translation>NG per item</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Tested</translation>
    </message>
    <message>
        <source>良率</source>
        <translation>Yield</translation>
    </message>
    <message>
        <source>直通率</source>
        <translation>First-pass yield</translation>
    </message>
    <message>
        <source>电源线电阻上限</source>
        <translation>Power line resistance, max</translation>
    </message>
    <message>
        <source>D+,D-电阻下限</source>
        <translation>D+, D- resistance, min</translation>
    </message>
    <message>
        <source>D+,D-电阻上限</source>
        <translation>D+, D- resistance, max</translation>
    </message>
    <message>
        <source>屏蔽线</source>
        <translation>Shield</translation>
    </message>
    <message>
        <source>出错尝试次数</source>
        <translation>Retries after an error</translation>
    </message>
    <message>
        <source>数据线类型</source>
        <translation>Cable type</translation>
    </message>
    <message>
        <source>芯片协议版本</source>
        <translation>Chip protocol version</translation>
    </message>
    <message>
        <source>芯片程序</source>
        <translation>Chip program</translation>
    </message>
    <message>
        <source>待机电压下限</source>
        <translation>Standby voltage, min</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Dates</translation>
    </message>
    <message>
        <source>全部结果</source>
        <translation>All results</translation>
    </message>
    <message>
        <source>条码包含…</source>
        <translation>Serial contains…</translation>
    </message>
    <message>
        <source>全部工位</source>
        <translation>All stations</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>导出PDF…</source>
        <translation>Export PDF…</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>图表</source>
        <translation>Charts</translation>
    </message>
    <message>
        <source>正在统计…</source>
        <translation>Counting…</translation>
    </message>
    <message>
        <source>无法统计</source>
        <translation>Cannot count</translation>
    </message>
    <message>
        <source>无法读取这条测试记录：%1</source>
        <translation>This test record cannot be read: %1</translation>
    </message>
    <message>
        <source>已不在记录中</source>
        <translation>it is no longer stored</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>正在导出…</source>
        <translation>Exporting…</translation>
    </message>
    <message>
        <source>已导出 %1 条记录到 %2</source>
        <translation>%1 results exported to %2</translation>
    </message>
    <message>
        <source>导出PDF</source>
        <translation>Export PDF</translation>
    </message>
    <message>
        <source>正在生成报告…</source>
        <translation>Creating the report…</translation>
    </message>
    <message>
        <source>测试记录报告</source>
        <translation>Test Records Report</translation>
    </message>
    <message>
        <source>报告已保存到 %1</source>
        <translation>Report saved to %1</translation>
    </message>
    <message>
        <source>今日</source>
        <translation>Today</translation>
    </message>
</context>
<context>
    <name>RecordsCharts</name>
    <message>
        <source>无测试记录</source>
        <translation>No results</translation>
    </message>
    <message>
        <source>不良原因</source>
        <translation>NG causes</translation>
    </message>
    <message>
        <source>累计 %</source>
        <translation>Cumulative %</translation>
    </message>
    <message>
        <source>%1 分布 (%2)</source>
        <translation>%1 distribution (%2)</translation>
    </message>
    <message>
        <source>数量</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Low limit</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>High limit</translation>
    </message>
    <message>
        <source>每小时良率</source>
        <translation>Yield per hour</translation>
    </message>
    <message>
        <source>每天良率</source>
        <translation>Yield per day</translation>
    </message>
    <message>
        <source>良率 %</source>
        <translation>Yield %</translation>
    </message>
    <message>
        <source>%1 个超出限值</source>
        <translation>%1 outside the limits</translation>
    </message>
    <message>
        <source>无限值</source>
        <translation>No limits</translation>
    </message>
    <message>
        <source>%1 个开路/短路 未绘出</source>
        <translation>%1 open/short not plotted</translation>
    </message>
    <message>
        <source>图外: 低 %1, 高 %2</source>
        <translation>off the chart: %1 below, %2 above</translation>
    </message>
    <message>
        <source>均值 %1 %2</source>
        <translation>mean %1 %2</translation>
    </message>
    <message>
        <source>标准差 %1 %2</source>
        <translation>s %1 %2</translation>
    </message>
    <message>
        <source>限值不一致, 不计算 Cp/Cpk</source>
        <translation>the limits differ: no Cp/Cpk</translation>
    </message>
    <message>
        <source>无限值, 不计算 Cp/Cpk</source>
        <translation>no limits: no Cp/Cpk</translation>
    </message>
    <message>
        <source>(仅上限)</source>
        <translation>(upper limit only)</translation>
    </message>
    <message>
        <source>Vcc 电阻</source>
        <translation>Vcc resistance</translation>
    </message>
    <message>
        <source>Gnd 电阻</source>
        <translation>Gnd resistance</translation>
    </message>
    <message>
        <source>D+ 电阻</source>
        <translation>D+ resistance</translation>
    </message>
    <message>
        <source>D- 电阻</source>
        <translation>D- resistance</translation>
    </message>
    <message>
        <source>待机电压</source>
        <translation>Standby voltage</translation>
    </message>
    <message>
        <source>每天</source>
        <translation>Per day</translation>
    </message>
    <message>
        <source>每小时</source>
        <translation>Per hour</translation>
    </message>
</context>
<context>
    <name>RecordsReport</name>
    <message>
        <source>第 %1 页 / 共 %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>测试数</source>
        <translation>Tested</translation>
    </message>
    <message>
        <source>良率</source>
        <translation>Yield</translation>
    </message>
    <message>
        <source>直通率</source>
        <translation>First-pass yield</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>条码</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>不良项目</source>
        <translation>Failed items</translation>
    </message>
    <message>
        <source>另有 %1 个 NG 结果未列出</source>
        <translation>%1 more NG results not listed</translation>
    </message>
    <message>
        <source>批号 %1</source>
        <translation>Lot %1</translation>
    </message>
    <message>
        <source>工位 %1</source>
        <translation>Station %1</translation>
    </message>
    <message>
        <source>条码 %1</source>
        <translation>Serial %1</translation>
    </message>
    <message>
        <source>全部记录</source>
        <translation>All results</translation>
    </message>
    <message>
        <source>工位: %1</source>
        <translation>Stations: %1</translation>
    </message>
    <message>
        <source>期间: %1</source>
        <translation>Period: %1</translation>
    </message>
    <message>
        <source>筛选: %1</source>
        <translation>Filter: %1</translation>
    </message>
    <message>
        <source>仪器: %1</source>
        <translation>Instruments: %1</translation>
    </message>
    <message>
        <source>生成于 %1</source>
        <translation>Made %1</translation>
    </message>
    <message>
        <source>测试记录报告</source>
        <translation>Test Records Report</translation>
    </message>
    <message>
        <source>NG 记录 (%1)</source>
        <translation>NG results (%1)</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>仪器设置</source>
        <translation>Instrument Settings</translation>
    </message>
    <message>
        <source>语言(Language)</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>数据线类型</source>
        <translation>Cable type</translation>
    </message>
    <message>
        <source>苹果数据线</source>
        <translation>Apple cable</translation>
    </message>
    <message>
        <source>普通USB数据线</source>
        <translation>Standard USB cable</translation>
    </message>
    <message>
        <source>确定(&amp;O)</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>电源线电阻上限(0-10Ω)：</source>
        <translation>Power line max (0-10 Ω):</translation>
    </message>
    <message>
        <source>D+,D-电阻下限(0-100Ω)：</source>
        <translation>D+/D- min (0-100 Ω):</translation>
    </message>
    <message>
        <source>D+,D-电阻上限(0-100Ω)：</source>
        <translation>D+/D- max (0-100 Ω):</translation>
    </message>
    <message>
        <source>屏蔽线：</source>
        <translation>Shield:</translation>
    </message>
    <message>
        <source>芯片协议版本：</source>
        <translation>Chip protocol:</translation>
    </message>
    <message>
        <source>芯片程序：</source>
        <translation>Chip program:</translation>
    </message>
    <message>
        <source>78(MSN)：</source>
        <translation>78 (MSN):</translation>
    </message>
    <message>
        <source>7A(ASN)：</source>
        <translation>7A (ASN):</translation>
    </message>
    <message>
        <source>待机电压下限(免测或2-5V)：</source>
        <translation>Standby min (skip or 2-5 V):</translation>
    </message>
    <message>
        <source>出错尝试次数：</source>
        <translation>Retries after an error:</translation>
    </message>
    <message>
        <source>苹果电源线电阻上限错误,请设成0-10.0Ω</source>
        <translation>Apple cable: the power line maximum must be 0-10.0 Ω.</translation>
    </message>
    <message>
        <source>苹果D+,D-电阻下限错误,请设成0-100.0Ω</source>
        <translation>Apple cable: the D+/D- minimum must be 0-100.0 Ω.</translation>
    </message>
    <message>
        <source>苹果D+,D-电阻上限错误,请设成0-100.0Ω</source>
        <translation>Apple cable: the D+/D- maximum must be 0-100.0 Ω.</translation>
    </message>
    <message>
        <source>待机电压下限错误,请设成免测或者2.0-5.0V</source>
        <translation>The standby voltage minimum must be Skipped or 2.0-5.0 V.</translation>
    </message>
    <message>
        <source>苹果出错尝试次数错误,请设成0-10</source>
        <translation>Apple cable: the retries after an error must be 0-10.</translation>
    </message>
    <message>
        <source>普通电源线电阻上限错误,请设成0-10.0Ω</source>
        <translation>Standard cable: the power line maximum must be 0-10.0 Ω.</translation>
    </message>
    <message>
        <source>普通D+,D-电阻下限错误,请设成0-100.0Ω</source>
        <translation>Standard cable: the D+/D- minimum must be 0-100.0 Ω.</translation>
    </message>
    <message>
        <source>普通D+,D-电阻上限错误,请设成0-100.0Ω</source>
        <translation>Standard cable: the D+/D- maximum must be 0-100.0 Ω.</translation>
    </message>
    <message>
        <source>普通出错尝试次数错误,请设成0-10</source>
        <translation>Standard cable: the retries after an error must be 0-10.</translation>
    </message>
    <message>
        <source>中文(Chinese)</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>英文(English)</source>
        <translation>English</translation>
    </message>
    <message>
        <source>普通数据线</source>
        <translation>Standard cable</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>有</source>
        <translation>Present</translation>
    </message>
    <message>
        <source>连GND</source>
        <translation>To GND</translation>
    </message>
    <message>
        <source>任意</source>
        <translation>Any</translation>
    </message>
    <message>
        <source>已写</source>
        <translation>Written</translation>
    </message>
    <message>
        <source>未写</source>
        <translation>Blank</translation>
    </message>
    <message>
        <source>免测</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <source>保存为产品</source>
        <translation>Save as Product</translation>
    </message>
    <message>
        <source>料号：</source>
        <translation>Part number:</translation>
    </message>
    <message>
        <source>名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>备注：</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>保存为产品…</source>
        <translation>Save as product…</translation>
    </message>
    <message>
        <source>料号无效：%1</source>
        <translation>Invalid part number: %1</translation>
    </message>
    <message>
        <source>请输入产品名称!</source>
        <translation>Please enter the product name!</translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>无法使用锁文件夹，程序不能确认是否已有一个副本在运行，因此不会启动。
原因：%1
请让该文件夹只属于当前用户（权限 0700），或删除它后重新启动。</source>
        <translation>The lock folder cannot be used, so the program cannot tell whether another copy is running and does not start.
Reason: %1
Make the folder private to the current user (mode 0700), or remove it and start again.</translation>
    </message>
</context>
<context>
    <name>Skins</name>
    <message>
        <source>选择皮肤</source>
        <translation>Choose Skin</translation>
    </message>
</context>
<context>
    <name>StationHistory</name>
    <message>
        <source>测试记录不会上传到服务器：%1</source>
        <translation>Results are not sent to the server: %1</translation>
    </message>
    <message>
        <source>条码</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>条码选项</source>
        <translation>Serial Options</translation>
    </message>
    <message>
        <source>扫码回车即开始测试</source>
        <translation>Start the Test on Enter</translation>
    </message>
    <message>
        <source>测试前必须输入条码</source>
        <translation>Require a Serial Before Testing</translation>
    </message>
    <message>
        <source>请先输入条码!</source>
        <translation>Enter the cable&apos;s serial first!</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>批号</source>
        <translation>Lot</translation>
    </message>
    <message>
        <source>操作员...</source>
        <translation>Operator...</translation>
    </message>
    <message>
        <source>操作员: %1</source>
        <translation>Operator: %1</translation>
    </message>
    <message>
        <source>批号...</source>
        <translation>Lot...</translation>
    </message>
    <message>
        <source>批号: %1</source>
        <translation>Lot: %1</translation>
    </message>
    <message>
        <source>%1 条结果未存入记录</source>
        <translation>%1 results not stored</translation>
    </message>
    <message>
        <source>%1 条结果等待上传</source>
        <translation>%1 results waiting to upload</translation>
    </message>
    <message>
        <source>暂存在内存中</source>
        <translation>in memory</translation>
    </message>
    <message>
        <source>测试记录无法写入：%1
结果已暂存（%2），可写入后自动补存。</source>
        <translation>Results cannot be saved: %1
They are held (%2) and will be saved as soon as saving works again.</translation>
    </message>
    <message>
        <source>测试记录已恢复写入，暂存的结果已全部存入。</source>
        <translation>Results can be saved again; all held results have been saved.</translation>
    </message>
</context>
<context>
    <name>StationProducts</name>
    <message>
        <source>仪器设置与产品不符</source>
        <translation>Instrument settings do not match the product</translation>
    </message>
    <message>
        <source>无法保存产品：%1</source>
        <translation>The product could not be saved: %1</translation>
    </message>
    <message>
        <source>(无产品)</source>
        <translation>(no product)</translation>
    </message>
    <message>
        <source>产品: %1 已验证</source>
        <translation>Product: %1 verified</translation>
    </message>
    <message>
        <source>正在写入仪器设置…</source>
        <translation>Writing the instrument settings…</translation>
    </message>
    <message>
        <source>仪器读回的设置与产品 %1 不同</source>
        <translation>The instrument read back settings other than product %1</translation>
    </message>
    <message>
        <source>产品 %1 尚未在仪器上验证</source>
        <translation>Product %1 is not yet verified on the instrument</translation>
    </message>
    <message>
        <source>设置已修改，产品 %1 不再有效</source>
        <translation>The settings were changed; product %1 is no longer in force</translation>
    </message>
    <message>
        <source>未知产品: %1</source>
        <translation>Unknown product: %1</translation>
    </message>
    <message>
        <source>审计记录未保存</source>
        <translation>Audit lines not saved</translation>
    </message>
    <message>
        <source>产品</source>
        <translation>Product</translation>
    </message>
</context>
<context>
    <name>StatusView</name>
    <message>
        <source>仪器未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>仪器已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>仪器已被占用</source>
        <translation>Device already in using</translation>
    </message>
    <message>
        <source>仪器无响应</source>
        <translation>Not responding</translation>
    </message>
    <message>
        <source>通信中...</source>
        <translation>Communicating...</translation>
    </message>
</context>
<context>
    <name>rx350::TfmMain</name>
    <message>
        <source>第一次先点74认证，否则其它认证可能无响应.</source>
        <translation>Press 74 Auth first; the other checks may not answer until you do.</translation>
    </message>
    <message>
        <source>菜单&amp;M</source>
        <translation>&amp;Menu</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>仪器信息</source>
        <translation>Instrument Info</translation>
    </message>
    <message>
        <source>量产</source>
        <translation>Production</translation>
    </message>
    <message>
        <source>协议</source>
        <translation>Protocol</translation>
    </message>
    <message>
        <source>零点校准</source>
        <translation>Zero Calibration</translation>
    </message>
    <message>
        <source>工程模式</source>
        <translation>Engineering</translation>
    </message>
    <message>
        <source>量产测试</source>
        <translation>Production Test</translation>
    </message>
    <message>
        <source>苹果协议测试</source>
        <translation>Apple Protocol Test</translation>
    </message>
    <message>
        <source>仪器零点校准</source>
        <translation>Instrument Zero Calibration</translation>
    </message>
    <message>
        <source>仪器固件需要更新</source>
        <translation>The instrument&apos;s firmware needs an update.</translation>
    </message>
    <message>
        <source>更新仪器固件程序</source>
        <translation>Update Instrument Firmware</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>数据窗</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>输出电压</source>
        <translation>Output voltage</translation>
    </message>
    <message>
        <source>全部清除</source>
        <translation>Clear All</translation>
    </message>
    <message>
        <source>电源开</source>
        <translation>Power On</translation>
    </message>
    <message>
        <source>电源关</source>
        <translation>Power Off</translation>
    </message>
    <message>
        <source>72认证(iOS7)</source>
        <translation>72 Auth (iOS 7)</translation>
    </message>
    <message>
        <source>74认证</source>
        <translation>74 Auth</translation>
    </message>
    <message>
        <source>76认证</source>
        <translation>76 Auth</translation>
    </message>
    <message>
        <source>78认证</source>
        <translation>78 Auth</translation>
    </message>
    <message>
        <source>7A认证</source>
        <translation>7A Auth</translation>
    </message>
    <message>
        <source>请选择一条电阻为0（可用最短的USB线替代）的普通USB线插入
测试座，然后按一下校准键。</source>
        <translation>Plug a standard USB cable with zero resistance (the shortest USB cable will do)
into the test socket, then press Calibrate.</translation>
    </message>
    <message>
        <source>请输入校准密码：</source>
        <translation>Calibration password:</translation>
    </message>
    <message>
        <source>校准</source>
        <translation>Calibrate</translation>
    </message>
    <message>
        <source>VBUS电阻：</source>
        <translation>VBUS:</translation>
    </message>
    <message>
        <source>GND电阻：</source>
        <translation>GND:</translation>
    </message>
    <message>
        <source>D+电阻：</source>
        <translation>D+:</translation>
    </message>
    <message>
        <source>D-电阻：</source>
        <translation>D-:</translation>
    </message>
    <message>
        <source>选择皮肤</source>
        <translation>Choose Skin</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>Simplified Chinese</translation>
    </message>
    <message>
        <source>繁体中文</source>
        <translation>Traditional Chinese</translation>
    </message>
    <message>
        <source>英文</source>
        <translation>English</translation>
    </message>
    <message>
        <source>测试记录</source>
        <translation>Test Records</translation>
    </message>
    <message>
        <source>更新日期: </source>
        <translation>Built: </translation>
    </message>
    <message>
        <source>支持iPhone6,iPhone5,iPad4,iPad mini,iPod nano6,普通USB数据线
支持iOS6,7,8,9操作系统,支持MFI认证和高仿山寨数据线</source>
        <translation>Supports iPhone 6, iPhone 5, iPad 4, iPad mini, iPod nano 6 and standard USB cables
Supports iOS 6, 7, 8 and 9, MFi-certified and imitation cables</translation>
    </message>
    <message>
        <source>仪器没有接受固件更新,请从菜单再次更新固件!</source>
        <translation>The instrument did not take the firmware update. Update it again from the menu.</translation>
    </message>
    <message>
        <source>仪器固件更新成功!</source>
        <translation>The instrument&apos;s firmware was updated.</translation>
    </message>
    <message>
        <source>找到了仪器 %1，但无法打开它（通常是没有访问权限）。
请安装 assets/udev/70-rx350.rules（见 README），然后重新插拔仪器。</source>
        <translation>The instrument %1 was found but cannot be opened (usually a missing permission).
Install assets/udev/70-rx350.rules (see README), then unplug and replug the instrument.</translation>
    </message>
    <message>
        <source>必须更新固件才能正常工作！</source>
        <translation>The instrument needs a firmware update to work properly!</translation>
    </message>
    <message>
        <source>仪器未连接!</source>
        <translation>The instrument is not connected!</translation>
    </message>
    <message>
        <source>读取仪器设置失败!</source>
        <translation>Could not read the instrument settings!</translation>
    </message>
    <message>
        <source>写入仪器设置失败,仪器未响应!</source>
        <translation>Could not write the instrument settings: the instrument did not answer!</translation>
    </message>
    <message>
        <source>写入仪器设置失败,仪器未连接!</source>
        <translation>Could not write the instrument settings: the instrument is not connected!</translation>
    </message>
    <message>
        <source>大字判定</source>
        <translation>Large verdict</translation>
    </message>
</context>
</TS>
